// Draws the application's mark (black on transparent, 1024 x 1024) and writes it as PNG.
// Run once: node scripts/make-mark.mjs; the output is committed under public/ and src/assets/.
import { deflateSync } from "node:zlib";
import { writeFileSync, mkdirSync } from "node:fs";

const N = 1024;
const SS = 4; // supersampling per axis
const c = N / 2;

function sdRoundBox(px, py, cx, cy, hw, hh, r) {
  const dx = Math.abs(px - cx) - hw + r;
  const dy = Math.abs(py - cy) - hh + r;
  const ox = Math.max(dx, 0),
    oy = Math.max(dy, 0);
  return Math.hypot(ox, oy) + Math.min(Math.max(dx, dy), 0) - r;
}

function inside(x, y) {
  // A ring with a gap at the lower right, and a "T" inside it.
  const d = Math.hypot(x - c, y - c);
  const ang = Math.atan2(y - c, x - c);
  const ring = d > 380 && d < 470 && !(ang > 0.35 && ang < 0.95);
  const bar = sdRoundBox(x, y, c, c - 150, 230, 48, 40) < 0;
  const stem = sdRoundBox(x, y, c, c + 40, 48, 230, 40) < 0;
  const dot = Math.hypot(x - (c + 330), y - (c + 250)) < 52;
  return ring || bar || stem || dot;
}

const raw = Buffer.alloc(N * (N * 4 + 1));
for (let y = 0; y < N; y++) {
  const row = y * (N * 4 + 1);
  raw[row] = 0;
  for (let x = 0; x < N; x++) {
    let hits = 0;
    for (let sy = 0; sy < SS; sy++)
      for (let sx = 0; sx < SS; sx++) if (inside(x + (sx + 0.5) / SS, y + (sy + 0.5) / SS)) hits++;
    const o = row + 1 + x * 4;
    raw[o] = 17;
    raw[o + 1] = 17;
    raw[o + 2] = 17;
    raw[o + 3] = Math.round((hits / (SS * SS)) * 255);
  }
}

const crcTable = new Uint32Array(256).map((_, n) => {
  let k = n;
  for (let i = 0; i < 8; i++) k = k & 1 ? 0xedb88320 ^ (k >>> 1) : k >>> 1;
  return k >>> 0;
});
function crc32(buf) {
  let crc = 0xffffffff;
  for (const b of buf) crc = crcTable[(crc ^ b) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const td = Buffer.concat([Buffer.from(type), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(td));
  return Buffer.concat([len, td, crc]);
}
const ihdr = Buffer.alloc(13);
ihdr.writeUInt32BE(N, 0);
ihdr.writeUInt32BE(N, 4);
ihdr[8] = 8;
ihdr[9] = 6;
ihdr[10] = 0;
ihdr[11] = 0;
ihdr[12] = 0;
const png = Buffer.concat([
  Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
  chunk("IHDR", ihdr),
  chunk("IDAT", deflateSync(raw, { level: 9 })),
  chunk("IEND", Buffer.alloc(0)),
]);
mkdirSync("public", { recursive: true });
mkdirSync("src/assets", { recursive: true });
for (const p of ["public/tavro-mark.png", "public/favicon.png", "src/assets/tavro-mark.png"]) writeFileSync(p, png);
console.log(`mark written (${png.length} bytes)`);
