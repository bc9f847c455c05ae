#include "ipc/byte_args.h"

#include <nlohmann/json.hpp>

#include "core/bytes_json.h"

namespace tavro::ipc {

namespace {

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A small scanner over JSON text that only needs to find member boundaries.
struct Scanner {
  std::string_view s;
  std::size_t p = 0;

  void ws() {
    while (p < s.size() && is_ws(s[p])) ++p;
  }
  bool eat(char c) {
    ws();
    if (p < s.size() && s[p] == c) {
      ++p;
      return true;
    }
    return false;
  }
  // A string token; its decoded text in `out`.
  bool string(std::string* out) {
    ws();
    if (p >= s.size() || s[p] != '"') return false;
    std::size_t begin = p++;
    bool escaped = false;
    while (p < s.size() && s[p] != '"') {
      if (s[p] == '\\') {
        escaped = true;
        ++p;
      }
      ++p;
    }
    if (p >= s.size()) return false;
    ++p;
    if (!out) return true;
    std::string_view token = s.substr(begin, p - begin);
    if (!escaped) {
      *out = std::string(token.substr(1, token.size() - 2));
      return true;
    }
    auto v = nlohmann::json::parse(token, nullptr, false);
    if (!v.is_string()) return false;
    *out = v.get<std::string>();
    return true;
  }
  // Skips any one value; false on a syntax fault.
  bool skip_value() {
    ws();
    if (p >= s.size()) return false;
    char c = s[p];
    if (c == '"') return string(nullptr);
    if (c == '{' || c == '[') {
      // Nesting is counted, strings skipped; the parser checks the rest later.
      int depth = 0;
      while (p < s.size()) {
        char d = s[p];
        if (d == '"') {
          if (!string(nullptr)) return false;
          continue;
        }
        ++p;
        if (d == '{' || d == '[')
          ++depth;
        else if ((d == '}' || d == ']') && --depth == 0)
          return true;
      }
      return false;
    }
    while (p < s.size() && s[p] != ',' && s[p] != '}' && s[p] != ']' && !is_ws(s[p])) ++p;
    return true;
  }
};

}  // namespace

std::optional<LiftedMessage> lift_byte_arrays(std::string_view message) {
  if (message.size() < kLiftMinText) return std::nullopt;
  Scanner sc{message};
  if (!sc.eat('{')) return std::nullopt;
  if (sc.eat('}')) return std::nullopt;
  for (;;) {
    std::string key;
    if (!sc.string(&key) || !sc.eat(':')) return std::nullopt;
    sc.ws();
    if (key == "args" && sc.p < message.size() && message[sc.p] == '{') break;
    if (!sc.skip_value()) return std::nullopt;
    if (!sc.eat(',')) return std::nullopt;
  }
  // Inside "args".
  sc.eat('{');
  LiftedMessage out;
  std::size_t copied = 0;
  if (sc.eat('}')) return std::nullopt;
  for (;;) {
    std::string key;
    if (!sc.string(&key) || !sc.eat(':')) return std::nullopt;
    sc.ws();
    // A list of bytes is read in the same pass that finds its end.
    std::optional<BytesPrefix> list;
    if (sc.p < message.size() && message[sc.p] == '[') {
      if (auto read = parse_bytes_json_prefix(message.substr(sc.p)); read && read->length >= kLiftMinText)
        list = std::move(read).value();
    }
    if (list) {
      out.message.append(message.substr(copied, sc.p - copied));
      out.message.append("null");
      sc.p += list->length;
      copied = sc.p;
      // A repeated key keeps its last value, as the parser does.
      out.bytes.insert_or_assign(std::move(key), std::move(list->bytes));
    } else {
      if (!sc.skip_value()) return std::nullopt;
      out.bytes.erase(key);  // a later value of the key wins
    }
    if (sc.eat(',')) continue;
    if (sc.eat('}')) break;
    return std::nullopt;
  }
  if (out.bytes.empty()) return std::nullopt;
  out.message.append(message.substr(copied));
  return out;
}

}  // namespace tavro::ipc
