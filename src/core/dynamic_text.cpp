// strict::dynamic_text: a checked body rewritten as the dynamic value's JSON text, without
// the value. The writer trusts the body's syntax, which the strict check has proved.
#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

#include "core/strict_json.h"

namespace tavro::strict {

namespace {

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// nlohmann's own text for one string or number token, decoded and written again.
std::string rewritten(std::string_view token) {
  return nlohmann::json::parse(token).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

class Writer {
 public:
  Writer(std::string_view body, std::string& out) : b_(body), out_(out) {}

  // Writes the value that begins at `i`; answers the offset just after it.
  std::size_t value(std::size_t i, std::size_t depth) {
    switch (b_[i]) {
      case '{':
        return object(i, depth);
      case '[':
        return array(i, depth);
      case '"': {
        const std::size_t end = string_end(i);
        write_string(b_.substr(i, end - i));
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
        const std::size_t end = scalar_end(i);
        write_number(b_.substr(i, end - i));
        return end;
      }
    }
  }

  std::size_t skip_ws(std::size_t i) const {
    while (i < b_.size() && is_ws(b_[i])) ++i;
    return i;
  }

 private:
  // One member of an object: its key token (quotes included), the key's text when the token
  // has escapes, where its value begins.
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
      const std::size_t key_end = string_end(i);
      m.token = b_.substr(i, key_end - i);
      if (m.token.find('\\') != std::string_view::npos) {
        m.escaped = true;
        m.decoded = nlohmann::json::parse(m.token).get<std::string>();
      }
      i = skip_ws(skip_ws(key_end) + 1);  // past the ':'
      m.value = i;
      members.push_back(std::move(m));
      i = skip_ws(value_end(i));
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
      write_string(members[k].token);
      out_ += ':';
      value(members[k].value, depth + 1);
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

  // A string without escapes is written as it stands (it holds no byte that nlohmann would
  // escape); one with escapes is decoded and written again.
  void write_string(std::string_view token) {
    if (token.find('\\') == std::string_view::npos)
      out_ += token;
    else
      out_ += rewritten(token);
  }

  // Up to 19 digits without a sign is an unsigned integer written back digit for digit;
  // anything else (signs, fractions, exponents, larger numbers) goes through nlohmann.
  void write_number(std::string_view token) {
    if (token.size() <= 19 && token.find_first_not_of("0123456789") == std::string_view::npos)
      out_ += token;
    else
      out_ += rewritten(token);
  }

  // `i` is at an opening quote; the offset after the closing one.
  std::size_t string_end(std::size_t i) const {
    std::size_t j = i + 1;
    while (true) {
      const char* q = static_cast<const char*>(std::memchr(b_.data() + j, '"', b_.size() - j));
      const std::size_t at = static_cast<std::size_t>(q - b_.data());
      std::size_t backslashes = 0;
      while (at - backslashes > i + 1 && b_[at - backslashes - 1] == '\\') ++backslashes;
      if (backslashes % 2 == 0) return at + 1;
      j = at + 1;
    }
  }

  std::size_t scalar_end(std::size_t i) const {
    while (i < b_.size() && !is_ws(b_[i]) && b_[i] != ',' && b_[i] != ']' && b_[i] != '}') ++i;
    return i;
  }

  // The offset after the value that begins at `i`, without writing it.
  std::size_t value_end(std::size_t i) const {
    const char c = b_[i];
    if (c == '"') return string_end(i);
    if (c != '{' && c != '[') return scalar_end(i);
    std::size_t open = 0;
    for (std::size_t j = i; j < b_.size(); ++j) {
      switch (b_[j]) {
        case '"':
          j = string_end(j) - 1;
          break;
        case '{':
        case '[':
          ++open;
          break;
        case '}':
        case ']':
          if (--open == 0) return j + 1;
          break;
        default:
          break;
      }
    }
    return b_.size();
  }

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
