/*
 * Finds embedded files by request path and unpacks them. resolve_asset normalises the path and
 * looks up each candidate through AssetTable::find; the entry it returns then gives
 * decompress_asset the stream and size to unpack. Nothing is cached, so each call decompresses
 * again.
 */
#include "shell/assets.h"

#include <brotli/decode.h>

#include <algorithm>

#include "core/text.h"

namespace tavro::shell {

const AssetEntry* AssetTable::find(std::string_view path) const {
  // The binary search relies on the entries' byte order. It yields the first path not less than
  // the key, hence the equality check.
  auto it = std::lower_bound(entries.begin(), entries.end(), path,
                             [](const AssetEntry& e, std::string_view p) { return e.path < p; });
  return it != entries.end() && it->path == path ? &*it : nullptr;
}

namespace {

// "%XX" sequences decoded; a malformed one is kept as it stands.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // Both digits must lie within the text, so a trailing "%4" is copied unchanged.
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex_digit(s[i + 1]), lo = hex_digit(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

}  // namespace

const AssetEntry* resolve_asset(const AssetTable& table, std::string_view path) {
  // Cut before decoding, so that an encoded "%3F" stays part of the path.
  path = path.substr(0, path.find_first_of("?#"));
  std::string p = percent_decode(path);
  if (!p.empty() && p.back() == '/') p.pop_back();
  if (!p.empty() && p.front() == '/') p.erase(0, 1);
  if (p.empty()) p = "index.html";
  p.insert(0, "/");
  // "/docs/" has become "/docs" here, so "/docs", "/docs.html" and "/docs/index.html" are tried in
  // turn.
  for (const std::string& candidate : {p, p + ".html", p + "/index.html"})
    if (const AssetEntry* e = table.find(candidate)) return e;
  return table.find("/index.html");
}

std::string_view content_type_for(std::string_view path) {
  struct Kind {
    std::string_view ext, type;
  };
  static constexpr Kind kinds[] = {
      {".html", "text/html"},        {".js", "text/javascript"}, {".mjs", "text/javascript"}, {".css", "text/css"},
      {".json", "application/json"}, {".png", "image/png"},      {".svg", "image/svg+xml"},   {".ico", "image/x-icon"},
      {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},    {".webp", "image/webp"},     {".gif", "image/gif"},
      {".woff2", "font/woff2"},      {".woff", "font/woff"},     {".ttf", "font/ttf"},        {".otf", "font/otf"},
      {".wasm", "application/wasm"}, {".txt", "text/plain"},
  };
  // Matching is case-sensitive: "A.PNG" gets the fallback type.
  for (const Kind& k : kinds)
    if (path.ends_with(k.ext)) return k.type;
  return "application/octet-stream";
}

Result<std::string> decompress_asset(const AssetTable& table, const AssetEntry& e) {
  std::string out(e.raw_size, '\0');
  // Goes in as the buffer's capacity and comes back as the bytes written. Longer content fails in
  // the decoder; shorter content is caught by comparing with raw_size.
  size_t n = out.size();
  auto in = table.stream(e);
  if (BrotliDecoderDecompress(in.size(), in.data(), &n, reinterpret_cast<uint8_t*>(out.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      n != e.raw_size)
    return err("corrupt embedded asset " + std::string(e.path));
  return out;
}

}  // namespace tavro::shell
