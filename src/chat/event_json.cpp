#include "chat/event_json.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/json_lexer.h"
#include "core/json_write.h"
#include "core/strict_json.h"
#include "core/text.h"

namespace tavro::chat {

namespace {

// Deeper data is left to the general path, which holds the nesting rule.
constexpr int kFastDepth = 32;

using json::skip_plain;

// Key order: byte-wise, as std::string_view compares (most keys differ in their first byte).
bool key_less(std::string_view a, std::string_view b) {
  if (!a.empty() && !b.empty() && a[0] != b[0])
    return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
  return a < b;
}

// The token scanners both writers share; each returns where the token ends, or nullptr when
// it is not there (or not in the form the writer writes back the same).

const char* skip_ws(const char* p, const char* end) {
  while (p < end && static_cast<unsigned char>(*p) <= ' ' && json::is_ws(*p)) ++p;
  return p;
}

// The next quote, backslash or control character of a text from `p` (or `end`); `high` is set
// when a byte from 0x80 is passed.
[[gnu::always_inline]] inline const char* text_stop(const char* begin, const char* p, const char* end, bool& high) {
  for (;;) {
    p = skip_plain(begin, p, end);
    if (p == end || static_cast<unsigned char>(*p) < 0x80) return p;
    high = true;
    ++p;
  }
}

// The escapes the writer writes as they are: \" \\ \b \f \n \r \t.
bool is_short_escape(char c) {
  return c == '"' || c == '\\' || c == 'b' || c == 'f' || c == 'n' || c == 'r' || c == 't';
}

// A key's closing quote, `p` just after its opening one; nullptr for a key with an escape or a
// control character. `high` is set when it holds a byte from 0x80.
const char* key_end(const char* begin, const char* p, const char* end, bool& high) {
  p = text_stop(begin, p, end, high);
  return p != end && *p == '"' ? p : nullptr;
}

// An integer that the writer writes back the same: not "-0", at most 18 digits.
const char* integer_end(const char* p, const char* end) {
  const char* from = p;
  if (*p == '-') ++p;
  const char* digits = p;
  if (p == end || *p < '0' || *p > '9') return nullptr;
  if (*p == '0') {
    ++p;
    if (from != digits) return nullptr;  // -0
  } else {
    while (p < end && *p >= '0' && *p <= '9') ++p;
  }
  if (p - digits > 18) return nullptr;
  if (p < end && (*p == '.' || *p == 'e' || *p == 'E')) return nullptr;
  return p;
}

const char* literal_end(const char* p, const char* end, std::string_view word) {
  if (static_cast<std::size_t>(end - p) < word.size() || std::string_view(p, word.size()) != word) return nullptr;
  return p + word.size();
}

// A value that is neither a text, an object nor an array: a literal or an integer.
const char* scalar_end(const char* p, const char* end) {
  switch (*p) {
    case 't':
      return literal_end(p, end, "true");
    case 'f':
      return literal_end(p, end, "false");
    case 'n':
      return literal_end(p, end, "null");
    default:
      return integer_end(p, end);
  }
}

// The form most events take: one flat object of texts, integers and literals, each written
// the way the writer writes it, at most 16 members. Such an event is checked in one pass and
// copied member by member in key order; anything else (a nested value, a "\/" or "\u" escape,
// a number the writer writes otherwise, a fault) is left to the writers below.
class FlatObject {
 public:
  bool read(const char* p, const char* end) {
    begin_ = p_ = p;
    end_ = end;
    ws();
    if (p_ == end_ || *p_ != '{') return false;
    ++p_;
    ws();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
    } else {
      for (;;) {
        if (n_ == kMax || !key()) return false;
        ws();
        if (p_ == end_ || *p_ != ':') return false;
        ++p_;
        ws();
        const char* from = p_;
        if (!value()) return false;
        members_[n_].value = from;
        members_[n_].value_size = static_cast<std::uint32_t>(p_ - from);
        members_[n_].seq = n_;
        ++n_;
        ws();
        if (p_ == end_) return false;
        if (*p_ == '}') {
          ++p_;
          break;
        }
        if (*p_ != ',') return false;
        ++p_;
        ws();
      }
    }
    ws();
    return p_ == end_;
  }

  bool high() const { return high_; }

  // The object with "type" set, its keys in byte order, a repeated key keeping its last value.
  // `type` is one of the event names (plain ASCII, no escapes).
  void write(std::string_view type, std::string& out) {
    type_value_[0] = '"';
    std::memcpy(type_value_ + 1, type.data(), type.size());
    type_value_[type.size() + 1] = '"';
    members_[n_] = {"type", type_value_, 4, static_cast<std::uint32_t>(type.size() + 2), n_};
    const std::size_t count = n_ + 1;
    for (std::size_t i = 1; i < count; ++i) {
      const Member m = members_[i];
      std::size_t at = i;
      for (; at > 0 && before(m, members_[at - 1]); --at) members_[at] = members_[at - 1];
      members_[at] = m;
    }
    std::size_t size = 2;
    for (std::size_t i = 0; i < count; ++i) {
      if (i + 1 < count && same_key(members_[i + 1], members_[i])) continue;
      size += members_[i].key_size + members_[i].value_size + 4;  // quotes, colon, comma
    }
    out.resize(size - 1);
    char* o = out.data();
    *o++ = '{';
    bool first = true;
    for (std::size_t i = 0; i < count; ++i) {
      const Member& m = members_[i];
      if (i + 1 < count && same_key(members_[i + 1], m)) continue;
      if (!first) *o++ = ',';
      first = false;
      *o++ = '"';
      std::memcpy(o, m.key, m.key_size);
      o += m.key_size;
      *o++ = '"';
      *o++ = ':';
      std::memcpy(o, m.value, m.value_size);
      o += m.value_size;
    }
    *o = '}';
  }

  static constexpr std::size_t kMaxType = 14;

 private:
  static constexpr std::size_t kMax = 16;
  // Plain fields, so that the array is not cleared for every event.
  struct Member {
    const char* key;
    const char* value;
    std::uint32_t key_size;
    std::uint32_t value_size;
    std::size_t seq;
    std::string_view key_text() const { return {key, key_size}; }
  };
  static bool before(const Member& a, const Member& b) {
    return key_less(a.key_text(), b.key_text()) || (a.key_text() == b.key_text() && a.seq < b.seq);
  }
  static bool same_key(const Member& a, const Member& b) { return a.key_text() == b.key_text(); }

  void ws() { p_ = skip_ws(p_, end_); }

  // A key without escapes.
  bool key() {
    if (p_ == end_ || *p_ != '"') return false;
    const char* from = p_ + 1;
    const char* close = key_end(begin_, from, end_, high_);
    if (!close) return false;
    members_[n_].key = from;
    members_[n_].key_size = static_cast<std::uint32_t>(close - from);
    p_ = close + 1;
    return true;
  }

  bool value() {
    if (p_ == end_) return false;
    if (*p_ == '"') return text();
    const char* to = scalar_end(p_, end_);
    if (!to) return false;
    p_ = to;
    return true;
  }

  // A text whose escapes are all short ones (the writer keeps those as they are).
  bool text() {
    ++p_;
    for (;;) {
      p_ = text_stop(begin_, p_, end_, high_);
      if (p_ == end_) return false;
      if (*p_ == '"') {
        ++p_;
        return true;
      }
      if (*p_ != '\\' || ++p_ == end_ || !is_short_escape(*p_)) return false;
      ++p_;
    }
  }

  const char* begin_ = nullptr;
  const char* p_ = nullptr;
  const char* end_ = nullptr;
  bool high_ = false;
  std::size_t n_ = 0;
  Member members_[kMax + 1];
  char type_value_[16];
};

}  // namespace

// One pass over the data: checks it and writes the event into `out` as it goes. Any
// doubt returns false and leaves the event to the general path.
struct EventWriter::Scan {
  const char* begin;
  const char* p;
  const char* end;
  std::string& out;
  EventWriter& w;
  bool high = false;  // a byte from 0x80 was seen (inside a text or key)

  void ws() { p = skip_ws(p, end); }

  // A text: written with the writer's escapes. Short escapes stay as they are (the writer
  // writes the same); a text with a "\/" or "\u" escape is decoded by the lexer and written
  // again.
  bool text() {
    const char* const open = p;
    const char* run = p++;  // the opening quote goes out with the first run
    for (;;) {
      p = text_stop(begin, p, end, high);
      if (p == end) return false;
      if (*p == '"') {
        out.append(run, ++p);  // with the closing quote
        return true;
      }
      if (*p != '\\') return false;  // a raw control character
      if (p + 1 == end) return false;
      if (!is_short_escape(p[1])) return rewrite_text(open);
      p += 2;
    }
  }

  // The text whose opening quote is at `open` (some of it written already) written again whole.
  bool rewrite_text(const char* open) {
    std::string text;
    auto token = json::Lexer(std::string_view(begin, static_cast<std::size_t>(end - begin)))
                     .string(static_cast<std::size_t>(open - begin), &text);
    if (!token) return false;
    out.push_back('"');
    json::append_escaped(out, text);
    out.push_back('"');
    p = begin + token->end;
    return true;
  }

  // An object key without escapes (the common case); its bytes as the key.
  bool key(std::string_view& k) {
    const char* from = p + 1;
    const char* close = key_end(begin, from, end, high);
    if (!close) return false;
    k = std::string_view(from, static_cast<std::size_t>(close - from));
    out.append(p, close + 1);  // with its quotes
    p = close + 1;
    return true;
  }

  // A literal or an integer, copied as it is.
  bool scalar() {
    const char* to = scalar_end(p, end);
    if (!to) return false;
    out.append(p, to);
    p = to;
    return true;
  }

  bool value(int depth) {
    if (p == end) return false;
    switch (*p) {
      case '"':
        return text();
      case '{':
        return depth < kFastDepth && object(depth + 1, {});
      case '[':
        return depth < kFastDepth && array(depth + 1);
      default:
        return scalar();
    }
  }

  // Opening an array or object at p: true when it closes at once ("[]", "{}").
  bool opens_empty(char open, char close) {
    ++p;
    out.push_back(open);
    ws();
    if (p < end && *p == close) {
      ++p;
      return true;
    }
    return false;
  }

  // After an element or member: another follows (","), the container ends (`close`), or
  // the data is faulty.
  enum class Next { More, Closed, Fault };
  Next next(char close) {
    ws();
    if (p == end) return Next::Fault;
    if (*p == close) {
      ++p;
      return Next::Closed;
    }
    if (*p != ',') return Next::Fault;
    ++p;
    return Next::More;
  }

  bool array(int depth) {
    if (!opens_empty('[', ']')) {
      for (;;) {
        ws();
        if (!value(depth)) return false;
        Next n = next(']');
        if (n == Next::Fault) return false;
        if (n == Next::Closed) break;
        out.push_back(',');
      }
    }
    out.push_back(']');
    return true;
  }

  // `type`, when not empty, is added as the member "type" (replacing the data's own).
  bool object(int depth, std::string_view type) {
    const std::size_t base = w.members_.size();
    const std::size_t inner = out.size() + 1;
    auto add = [&](std::string_view k, std::size_t begin) {
      w.members_.push_back({k, static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(out.size()),
                            static_cast<std::uint32_t>(w.members_.size() - base)});
    };
    if (!opens_empty('{', '}')) {
      for (;;) {
        ws();
        if (p == end || *p != '"') return false;
        if (w.members_.size() > base) out.push_back(',');
        const std::size_t begin = out.size();
        std::string_view k;
        if (!key(k)) return false;
        ws();
        if (p == end || *p != ':') return false;
        ++p;
        out.push_back(':');
        ws();
        if (!value(depth)) return false;
        add(k, begin);
        Next n = next('}');
        if (n == Next::Fault) return false;
        if (n == Next::Closed) break;
      }
    }
    if (!type.empty()) {
      if (w.members_.size() > base) out.push_back(',');
      const std::size_t begin = out.size();
      out += "\"type\":\"";
      out += type;
      out.push_back('"');
      add("type", begin);
    }
    put_in_order(base, inner);
    w.members_.resize(base);
    out.push_back('}');
    return true;
  }

  // The members from `base` rewritten in key order, each key once with its last value.
  void put_in_order(std::size_t base, std::size_t inner) {
    auto first = w.members_.begin() + static_cast<std::ptrdiff_t>(base);
    auto last = w.members_.end();
    bool ordered = true;
    for (auto it = first; it != last && it + 1 != last; ++it) {
      if (!key_less(it->key, (it + 1)->key)) {
        ordered = false;
        break;
      }
    }
    if (ordered) return;
    auto before = [](const Member& a, const Member& b) {
      return key_less(a.key, b.key) || (a.key == b.key && a.seq < b.seq);
    };
    if (last - first <= 16) {
      // An event's few members: insertion sort in place.
      for (auto it = first + 1; it != last; ++it) {
        const Member m = *it;
        auto at = it;
        for (; at != first && before(m, *(at - 1)); --at) *at = *(at - 1);
        if (at == it) continue;
        // Field by field: a whole copy of the spilled `m` reads it back in wider pieces than
        // it was stored in, which stalls on every event.
        at->key = m.key;
        at->begin = m.begin;
        at->end = m.end;
        at->seq = m.seq;
      }
    } else {
      std::sort(first, last, before);
    }
    w.scratch_.assign(out, inner, std::string::npos);
    out.resize(inner);
    for (auto it = first; it != last; ++it) {
      if (it + 1 != last && (it + 1)->key == it->key) continue;  // a later value of the key wins
      if (out.size() > inner) out.push_back(',');
      out.append(w.scratch_, it->begin - inner, it->end - it->begin);
    }
  }
};

bool EventWriter::write_fast(std::string_view data, std::string_view type, std::string& out) {
  {
    FlatObject flat;
    if (type.size() <= FlatObject::kMaxType && flat.read(data.data(), data.data() + data.size()) &&
        (!flat.high() || is_valid_utf8(data))) {
      flat.write(type, out);
      return true;
    }
  }
  out.clear();
  members_.clear();
  Scan s{data.data(), data.data(), data.data() + data.size(), out, *this};
  s.ws();
  if (s.p == s.end || *s.p != '{') return false;
  if (!s.object(1, type)) return false;
  s.ws();
  if (s.p != s.end) return false;
  // Bytes from 0x80 can only sit inside texts and keys (the rest is ASCII): they must be UTF-8.
  return !s.high || is_valid_utf8(data);
}

std::optional<std::string> EventWriter::write(std::string_view data, std::string_view type) {
  std::string out;
  out.reserve(data.size() + type.size() + 12);
  if (write_fast(data, type, out)) return out;
  return event_text_general(data, type);
}

std::optional<std::string> event_text_general(std::string_view data, std::string_view type) {
  auto v = strict::parse_dynamic(data);
  if (!v || !v->is_object()) return std::nullopt;
  (*v)["type"] = std::string(type);
  return json_text(*v);
}

}  // namespace tavro::chat
