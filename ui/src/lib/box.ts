// Small pure helpers over box records, shared by the connection screen and later pages.

export interface HostPort {
  host: string;
  port: number;
}

export function boxKey(b: HostPort): string {
  return `${b.host}:${b.port}`;
}

// An IPv6 literal is bracketed wherever a port follows it, so "::1" on 8443 reads "[::1]:8443".
function hostForUrl(host: string): string {
  return host.includes(":") && !host.startsWith("[") ? `[${host}]` : host;
}

export function boxDisplayHost(b: HostPort): string {
  if (b.port === 443 || b.port === 80) return b.host;
  return `${hostForUrl(b.host)}:${b.port}`;
}

export function boxOrigin(b: HostPort & { scheme: string }): string {
  const host = b.port === 443 || b.port === 80 ? hostForUrl(b.host) : boxDisplayHost(b);
  return `${b.scheme}://${host}`;
}

export function boxUrl(b: HostPort & { scheme: string }, path: string): string {
  if (path === "") return boxOrigin(b);
  return boxOrigin(b) + (path.startsWith("/") ? path : `/${path}`);
}

export function boxReachLabel(b: { lan_host?: string | null; public_host?: string | null }): string | null {
  const lan = !!b.lan_host;
  const pub = !!b.public_host;
  if (lan && pub) return "LAN · Public";
  if (lan) return "LAN";
  if (pub) return "Public";
  return null;
}

export function formatFingerprint(hex: string): string {
  const pairs = hex.match(/.{1,2}/g) ?? [];
  return pairs.join(":").toUpperCase();
}

export interface ParsedAddress {
  host: string;
  port: number;
  preferHttps: boolean;
}

/**
 * Reads a typed box address: an optional http(s) scheme, a host, an optional port and a path
 * that is ignored. IPv6 literals ("::1", "[::1]:8443") stay whole hosts; a trailing ":" without
 * digits means no port.
 */
export function parseBoxAddress(input: string): ParsedAddress {
  let text = input.trim();
  let preferHttps = false;
  if (/^https:\/\//i.test(text)) {
    text = text.slice(8);
    preferHttps = true;
  } else if (/^http:\/\//i.test(text)) {
    text = text.slice(7);
  }
  const slash = text.indexOf("/");
  if (slash >= 0) text = text.slice(0, slash);
  const defaultPort = preferHttps ? 443 : 3000;

  if (text.startsWith("[")) {
    const close = text.indexOf("]");
    if (close > 0) {
      const host = text.slice(1, close);
      const rest = text.slice(close + 1);
      const m = /^:(\d+)$/.exec(rest);
      return { host, port: m ? Number(m[1]) : defaultPort, preferHttps };
    }
  }
  const colons = text.split(":").length - 1;
  if (colons > 1) return { host: text, port: defaultPort, preferHttps };

  const last = text.lastIndexOf(":");
  if (last > 0) {
    const digits = text.slice(last + 1);
    if (/^\d+$/.test(digits)) return { host: text.slice(0, last), port: Number(digits), preferHttps };
    if (digits === "") return { host: text.slice(0, last), port: defaultPort, preferHttps };
  }
  return { host: text, port: defaultPort, preferHttps };
}

export function boxDisplayName(b: HostPort & { name?: string | null }): string {
  const name = (b.name ?? "").trim();
  if (name === "" || name.toLowerCase() === "tavro one") return boxDisplayHost(b);
  return name;
}

export function boxSecondaryLine(b: HostPort & { name?: string | null }): string | null {
  const host = boxDisplayHost(b);
  return host === boxDisplayName(b) ? null : host;
}
