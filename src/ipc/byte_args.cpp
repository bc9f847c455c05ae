#include "ipc/byte_args.h"

#include "core/bytes_json.h"
#include "core/json_lexer.h"

namespace tavro::ipc {

namespace {

// Member boundaries are all this pass needs: values are skimmed (strings and nesting
// followed), and the parser checks the whole message afterwards.
struct Scanner {
  json::Lexer lex;

  // A key: its decoded text in `out`. A key with escapes must be a sound string token.
  bool key(std::string& out) {
    const std::size_t i = lex.skip_ws();
    if (lex.peek() != '"') return false;
    const std::size_t end = lex.skim_string(i);
    if (end == json::Lexer::npos) return false;
    const std::string_view token = lex.text().substr(i, end - i);
    if (token.find('\\') == std::string_view::npos) {
      out.assign(token.substr(1, token.size() - 2));
    } else if (!lex.string(i, &out)) {
      return false;
    }
    lex.seek(end);
    return true;
  }
  // Skips any one value; false when the text ends first.
  bool skip_value() {
    const std::size_t end = lex.skim_value(lex.skip_ws());
    if (end == json::Lexer::npos) return false;
    lex.seek(end);
    return true;
  }
};

}  // namespace

std::optional<LiftedMessage> lift_byte_arrays(std::string_view message) {
  if (message.size() < kLiftMinText) return std::nullopt;
  Scanner sc{json::Lexer(message)};
  auto& lex = sc.lex;
  LiftedMessage out;
  bool lifted = false;  // some array went out of the message (the last "args" may keep none)
  std::size_t copied = 0;
  // One object's members, each list of bytes in it lifted; false when the text is not of that
  // shape (the parser will say why).
  auto lift_members = [&]() -> bool {
    if (lex.eat('}')) return true;
    for (;;) {
      std::string key;
      if (!sc.key(key) || !lex.eat(':')) return false;
      const std::size_t at = lex.skip_ws();
      // A list of bytes is read in the same pass that finds its end.
      std::optional<BytesPrefix> list;
      if (lex.peek() == '[') {
        if (auto read = parse_bytes_json_prefix(message.substr(at)); read && read->length >= kLiftMinText)
          list = std::move(read).value();
      }
      if (list) {
        out.message.append(message.substr(copied, at - copied));
        out.message.append("null");
        lex.seek(at + list->length);
        copied = lex.pos();
        lifted = true;
        // A repeated key keeps its last value, as the parser does.
        out.bytes.insert_or_assign(std::move(key), std::move(list->bytes));
      } else {
        if (!sc.skip_value()) return false;
        out.bytes.erase(key);  // a later value of the key wins
      }
      if (lex.eat(',')) continue;
      return lex.eat('}');
    }
  };
  if (!lex.eat('{')) return std::nullopt;
  if (lex.eat('}')) return std::nullopt;
  for (;;) {
    std::string key;
    if (!sc.key(key) || !lex.eat(':')) return std::nullopt;
    lex.skip_ws();
    if (key == "args") {
      // A repeated "args" keeps its last value, as the parser does: the bytes of an earlier
      // one go (its arrays stay out of the message, which the parser drops with it).
      out.bytes.clear();
      if (lex.eat('{')) {
        if (!lift_members()) return std::nullopt;
      } else if (!sc.skip_value()) {
        return std::nullopt;
      }
    } else if (!sc.skip_value()) {
      return std::nullopt;
    }
    if (lex.eat(',')) continue;
    if (lex.eat('}')) break;
    return std::nullopt;
  }
  if (!lifted) return std::nullopt;
  out.message.append(message.substr(copied));
  return out;
}

}  // namespace tavro::ipc
