// strict::dynamic_text: a checked body rewritten as the dynamic value's JSON text, without
// the value. The writer trusts the body's syntax, which the strict check has proved, and
// finds its way with the lexer's skimming.
#include <algorithm>
#include <deque>
#include <vector>

#include "core/json_lexer.h"
#include "core/strict_json.h"

namespace tavro::strict {

namespace {

class Writer {
 public:
  Writer(std::string_view body, std::string& out) : lex_(body), b_(body), out_(out) {}

  // Writes the value that begins at `i`; answers the offset just after it.
  std::size_t value(std::size_t i, std::size_t depth) {
    switch (b_[i]) {
      case '{':
        return object(i, depth);
      case '[':
        return array(i, depth);
      case '"': {
        const std::size_t end = lex_.skim_string(i);
        write_string(i, end);
        return end;
      }
      case 't':
        out_ += "true";
        return i + 4;
      case 'f':
        out_ += "false";
        return i + 5;
      case 'n':
        out_ += "null";
        return i + 4;
      default: {
        const std::size_t end = lex_.skim_scalar(i);
        write_number(i, end);
        return end;
      }
    }
  }

  std::size_t skip_ws(std::size_t i) const { return json::Lexer(b_, i).skip_ws(); }

 private:
  // One member of an object: its key token (quotes included), the key's text when the token
  // has escapes, where its value begins (or the text of a member set from outside).
  struct Member {
    std::string_view token;
    std::string decoded;
    bool escaped = false;
    std::size_t value = 0;
    std::string_view key() const { return escaped ? std::string_view(decoded) : token.substr(1, token.size() - 2); }
  };

  std::size_t object(std::size_t i, std::size_t depth) {
    if (members_.size() <= depth) members_.resize(depth + 1);
    std::vector<Member>& members = members_[depth];  // the list of this depth, reused
    members.clear();
    i = skip_ws(i + 1);
    while (b_[i] != '}') {
      Member m;
      const std::size_t key_end = lex_.skim_string(i);
      m.token = b_.substr(i, key_end - i);
      if (m.token.find('\\') != std::string_view::npos) {
        m.escaped = true;
        (void)lex_.string(i, &m.decoded);
      }
      i = skip_ws(skip_ws(key_end) + 1);  // past the ':'
      m.value = i;
      members.push_back(std::move(m));
      i = skip_ws(lex_.skim_value(i));
      if (b_[i] == ',') i = skip_ws(i + 1);
    }
    const std::size_t end = i + 1;
    // Byte order, as std::map<std::string> keeps keys; equal keys stay in document order.
    std::stable_sort(members.begin(), members.end(),
                     [](const Member& a, const Member& b) { return a.key() < b.key(); });
    out_ += '{';
    bool first = true;
    for (std::size_t k = 0; k < members.size(); ++k) {
      // A repeated key keeps its last value.
      if (k + 1 < members.size() && members[k].key() == members[k + 1].key()) continue;
      if (!first) out_ += ',';
      first = false;
      const Member& m = members[k];
      write_string(static_cast<std::size_t>(m.token.data() - b_.data()),
                   static_cast<std::size_t>(m.token.data() - b_.data()) + m.token.size());
      out_ += ':';
      value(m.value, depth + 1);
    }
    out_ += '}';
    return end;
  }

  std::size_t array(std::size_t i, std::size_t depth) {
    out_ += '[';
    i = skip_ws(i + 1);
    bool first = true;
    while (b_[i] != ']') {
      if (!first) out_ += ',';
      first = false;
      i = skip_ws(value(i, depth + 1));
      if (b_[i] == ',') i = skip_ws(i + 1);
    }
    out_ += ']';
    return i + 1;
  }

  // A string without escapes is written as it stands (it holds no byte the writer would
  // escape); one with escapes is decoded and escaped again the writer's way.
  void write_string(std::size_t begin, std::size_t end) {
    const std::string_view token = b_.substr(begin, end - begin);
    if (token.find('\\') == std::string_view::npos) {
      out_ += token;
      return;
    }
    std::string text;
    (void)lex_.string(begin, &text);
    out_ += '"';
    json::append_escaped(out_, text);
    out_ += '"';
  }

  // Up to 19 digits without a sign is an unsigned integer written back digit for digit;
  // anything else (signs, fractions, exponents, larger numbers) is read and written again.
  void write_number(std::size_t begin, std::size_t end) {
    const std::string_view token = b_.substr(begin, end - begin);
    if (token.size() <= 19 && token.find_first_not_of("0123456789") == std::string_view::npos) {
      out_ += token;
      return;
    }
    auto n = lex_.number(begin);
    if (!n) return;  // proved sound already
    using K = json::NumberToken::Kind;
    if (n->kind == K::Int)
      out_ += nlohmann::json(n->i).dump();
    else if (n->kind == K::UInt)
      out_ += nlohmann::json(n->u).dump();
    else
      out_ += nlohmann::json(n->f).dump();
  }

  json::Lexer lex_;
  std::string_view b_;
  std::string& out_;
  std::deque<std::vector<Member>> members_;  // by depth: the object being written there (grown, never moved)
};

}  // namespace

void detail::write_dynamic(std::string_view body, std::size_t at, std::string& out) {
  Writer writer(body, out);
  writer.value(writer.skip_ws(at), 0);
}

Result<JsonText, std::string> dynamic_text(std::string_view body) {
  using Out = Result<JsonText, std::string>;
  return detail::guarded<Out>([&]() -> Out {
    if (std::optional<std::string> fault = detail::syntax_fault(body)) return err(std::move(*fault));
    JsonText out;
    out.text.reserve(body.size());
    detail::write_dynamic(body, 0, out.text);
    return out;
  });
}

}  // namespace tavro::strict
