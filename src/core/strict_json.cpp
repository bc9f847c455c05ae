#include "core/strict_json.h"

#include <fmt/format.h>

#include <cmath>
#include <deque>
#include <iterator>
#include <limits>

#include "core/text.h"

namespace tavro::strict {

using detail::Children;
using detail::Doc;
using detail::Key;
using detail::Node;
using Kind = detail::Node::Kind;

namespace {

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// An input iterator over the body that publishes how far the parser has read, so every SAX
// event can be given the byte offsets of its token.
struct CountingIter {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* p = nullptr;
  const char** live = nullptr;

  reference operator*() const { return *p; }
  CountingIter& operator++() {
    ++p;
    *live = p;
    return *this;
  }
  CountingIter operator++(int) {
    CountingIter old = *this;
    ++*this;
    return old;
  }
  bool operator==(const CountingIter& o) const { return p == o.p; }
  bool operator!=(const CountingIter& o) const { return p != o.p; }
};

// How a value is described in a type fault, in the words of the errors we reproduce.
std::string float_text(double d) {
  if (!std::isfinite(d)) return d > 0 ? "inf" : (d < 0 ? "-inf" : "NaN");
  std::string s = fmt::format("{}", d);
  auto e = s.find('e');
  if (e == std::string::npos) {
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
  }
  std::string mant = s.substr(0, e);
  std::string exp = s.substr(e + 1);
  bool neg = !exp.empty() && exp[0] == '-';
  if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) exp.erase(0, 1);
  while (exp.size() > 1 && exp[0] == '0') exp.erase(0, 1);
  return mant + "e" + (neg ? "-" : "") + exp;
}

std::string debug_quoted(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f)
          out += fmt::format("\\u{{{:x}}}", c);
        else
          out.push_back(static_cast<char>(c));
    }
  }
  out += "\"";
  return out;
}

std::string describe(const Doc& doc, const Node& n) {
  switch (n.kind) {
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return fmt::format("boolean `{}`", n.b);
    case Kind::Int:
      return fmt::format("integer `{}`", n.i);
    case Kind::UInt:
      return fmt::format("integer `{}`", n.u);
    case Kind::Float:
      return fmt::format("floating point `{}`", float_text(n.f));
    case Kind::String:
      return "string " + debug_quoted(std::string(doc.text(n)));
    case Kind::Array:
      return "sequence";
    case Kind::Object:
      return "map";
  }
  return "value";
}

// What a parse keeps of what it reads.
enum class Build {
  Check,     // nothing: the body is only checked
  Full,      // every value
  Deferred,  // every value but the elements of arrays outside any other, which are counted
};

// Called with each element of the array being parsed once the element is complete; the
// element is dropped after it.
using ItemHook = std::function<void(Node&)>;

// Builds the tree from nlohmann's SAX events and, on a syntax fault, works out the fault's
// text and position from the body and the parser's last known place. `depth` containers
// enclose the value parsed (a deferred array read again).
class TreeBuilder {
 public:
  using json = nlohmann::json;

  TreeBuilder(Doc& doc, Node& root, bool& has_root, const char* base, const char** live, std::size_t start, Build build,
              std::size_t depth, const ItemHook* on_item)
      : doc_(doc),
        body_(doc.body()),
        root_(root),
        has_root_(has_root),
        base_(base),
        live_(live),
        build_(build),
        depth_(depth),
        on_item_(on_item),
        last_end_(start) {}

  bool null() {
    add(Kind::Null, value_begin(), cur());
    return finished();
  }
  bool boolean(bool v) {
    Node& n = add(Kind::Bool, value_begin(), cur());
    n.b = v;
    return finished();
  }
  bool number_integer(json::number_integer_t v) {
    Node* n = number(Kind::Int);
    if (!n) return false;
    n->i = v;
    return finished();
  }
  bool number_unsigned(json::number_unsigned_t v) {
    Node* n = number(Kind::UInt);
    if (!n) return false;
    n->u = v;
    return finished();
  }
  bool number_float(json::number_float_t v, const std::string&) {
    Node* n = number(Kind::Float);
    if (!n) return false;
    n->f = v;
    return finished();
  }
  bool string(std::string& v) {
    Node& n = add(Kind::String, value_begin(), cur());
    // Escapes always shorten the text, so a text as long as its token has none.
    if (kept_ && n.end - n.begin != v.size() + 2) {
      n.escaped = true;
      n.u = doc_.keep_text(std::move(v));
    }
    return finished();
  }
  bool binary(json::binary_t&) { return false; }

  bool start_object(std::size_t) { return open(Kind::Object); }
  bool start_array(std::size_t) { return open(Kind::Array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& k) {
    Frame& f = frames_.back();
    if (f.keeps) {
      Key member{static_cast<std::uint32_t>(value_begin()), static_cast<std::uint32_t>(cur())};
      if (member.end - member.begin != k.size() + 2) member.text = doc_.keep_text(std::move(k));
      f.node->kids->keys.push_back(member);
    }
    f.state = State::AfterKey;
    last_end_ = cur();
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    for (Frame& f : frames_) f.node->complete = false;
    classify(ex.id);
    return false;
  }

 private:
  enum class State { Start, AfterKey, AfterValue };
  struct Frame {
    Node* node;
    State state;
    bool keeps;   // its members or elements go into the tree
    bool pooled;  // its node lives in open_ rather than in the tree
  };

  std::size_t cur() const { return static_cast<std::size_t>(*live_ - base_); }
  // The lexer reads one byte past a number, so the number's end is found by its grammar.
  std::size_t number_end(std::size_t begin) const {
    const std::size_t n = body_.size();
    std::size_t k = begin;
    auto digits = [&] {
      while (k < n && is_digit(body_[k])) ++k;
    };
    if (k < n && body_[k] == '-') ++k;
    if (k < n && body_[k] == '0')
      ++k;
    else
      digits();
    if (k < n && body_[k] == '.') {
      ++k;
      digits();
    }
    if (k < n && (body_[k] == 'e' || body_[k] == 'E')) {
      ++k;
      if (k < n && (body_[k] == '+' || body_[k] == '-')) ++k;
      digits();
    }
    return k;
  }
  // A number token, or nullptr after a leading zero followed by a digit ("01"), which is an
  // invalid number rather than a zero and a stray digit.
  Node* number(Kind kind) {
    std::size_t begin = value_begin();
    std::size_t end = number_end(begin);
    if (end < body_.size() && is_digit(body_[end])) {
      for (Frame& f : frames_) f.node->complete = false;
      at_peek(end, "invalid number");
      return nullptr;
    }
    return &add(kind, begin, end);
  }
  // A value starts after the previous token and any ':' or ',' and whitespace between.
  std::size_t value_begin() const {
    std::size_t i = last_end_;
    while (i < body_.size() && (is_ws(body_[i]) || body_[i] == ':' || body_[i] == ',')) ++i;
    return i;
  }

  Node& add(Kind kind, std::size_t begin, std::size_t end) {
    const bool container = kind == Kind::Array || kind == Kind::Object;
    Node* n;
    pooled_ = false;
    if (frames_.empty()) {
      root_ = Node{};
      has_root_ = true;
      n = &root_;
      kept_ = build_ != Build::Check;
    } else {
      Frame& f = frames_.back();
      f.state = State::AfterValue;
      if (f.node->deferred) ++f.node->u;
      kept_ = f.keeps;
      if (kept_) {
        n = &f.node->kids->items.emplace_back();
      } else if (container) {
        n = &open_.emplace_back();  // lives while its frame does
        pooled_ = true;
      } else {
        scratch_ = Node{};
        n = &scratch_;
      }
    }
    n->kind = kind;
    n->begin = static_cast<std::uint32_t>(begin);
    n->end = static_cast<std::uint32_t>(end);
    if (kept_ && container) {
      if (kind == Kind::Array && build_ == Build::Deferred) {
        n->deferred = true;
        n->depth = static_cast<std::uint8_t>(depth_ + frames_.size() + 1);
      } else {
        n->kids = std::make_unique<Children>();
      }
    }
    last_end_ = end;
    if (frames_.empty()) done_ = true;
    return *n;
  }
  // After a value: an element of the array read item by item goes to the hook.
  bool finished() {
    if (on_item_ && frames_.size() == 1) {
      auto& items = frames_.front().node->kids->items;
      (*on_item_)(items.back());
      items.clear();
    }
    return true;
  }

  bool open(Kind kind) {
    std::size_t at = cur() - 1;  // the bracket just read
    if (depth_ + frames_.size() + 1 > kMaxDepth) {
      for (Frame& f : frames_) f.node->complete = false;
      doc_.fail(at + 1, "recursion limit exceeded");
      return false;
    }
    Node& n = add(kind, at, at + 1);
    done_ = false;
    n.complete = false;
    frames_.push_back({&n, State::Start, kept_ && !n.deferred, pooled_});
    return true;
  }
  bool close() {
    const Frame f = frames_.back();
    frames_.pop_back();
    Node* n = f.node;
    n->end = static_cast<std::uint32_t>(cur());
    n->complete = true;
    last_end_ = n->end;
    if (f.pooled) open_.pop_back();
    if (frames_.empty()) done_ = true;
    return finished();
  }

  std::size_t skip_ws(std::size_t i) const { return doc_.skip_ws(i); }
  // A fault found while looking at the byte at `i`: its position counts that byte.
  void at_peek(std::size_t i, const char* msg) { doc_.fail(std::min(body_.size(), i + 1), msg); }
  void at_eof(const char* msg) { doc_.fail(body_.size(), msg); }

  void classify(int nlohmann_id) {
    const std::size_t n = body_.size();
    if (done_) {
      std::size_t i = skip_ws(last_end_);
      if (i < n) return at_peek(i, "trailing characters");
      return at_eof("EOF while parsing a value");
    }
    if (frames_.empty()) return value_fault(skip_ws(0), nlohmann_id);
    const Frame& f = frames_.back();
    const bool object = f.node->kind == Kind::Object;
    std::size_t i = skip_ws(last_end_);
    if (object) {
      if (f.state == State::AfterKey) {
        if (i >= n) return at_eof("EOF while parsing an object");
        if (body_[i] != ':') return at_peek(i, "expected `:`");
        return value_fault(skip_ws(i + 1), nlohmann_id);
      }
      if (f.state == State::AfterValue) {
        i = next_item(i, '}', "EOF while parsing an object", "expected `,` or `}`");
        if (i == kNone) return;
      } else if (i >= n) {
        return at_eof("EOF while parsing an object");
      }
      if (body_[i] != '"') return at_peek(i, "key must be a string");
      return value_fault(i, nlohmann_id);
    }
    if (f.state == State::AfterValue) {
      i = next_item(i, ']', "EOF while parsing a list", "expected `,` or `]`");
      if (i != kNone) value_fault(i, nlohmann_id);
      return;
    }
    if (i >= n) return at_eof("EOF while parsing a list");
    value_fault(i, nlohmann_id);
  }

  static constexpr std::size_t kNone = std::string_view::npos;

  // After a member or element: the ',' and the start of the next one, or kNone once the
  // fault there is recorded.
  std::size_t next_item(std::size_t i, char close, const char* eof_text, const char* expected_text) {
    const std::size_t n = body_.size();
    if (i >= n) return at_eof(eof_text), kNone;
    if (body_[i] != ',') return at_peek(i, expected_text), kNone;
    i = skip_ws(i + 1);
    if (i >= n) return at_eof("EOF while parsing a value"), kNone;
    if (body_[i] == close) return at_peek(i, "trailing comma"), kNone;
    return i;
  }

  // The token at `i` should begin a value (or a key) but the parser refused it.
  void value_fault(std::size_t i, int nlohmann_id) {
    const std::size_t n = body_.size();
    if (i >= n) return at_eof("EOF while parsing a value");
    const char c = body_[i];
    if (c == '"') return string_fault(i);
    if (c == '-' || is_digit(c)) return number_fault(i, nlohmann_id);
    if (c == 't' || c == 'f' || c == 'n') {
      std::string_view lit = c == 't' ? "true" : c == 'f' ? "false" : "null";
      for (std::size_t k = 0; k < lit.size(); ++k) {
        if (i + k >= n) return at_eof("EOF while parsing a value");
        if (body_[i + k] != lit[k]) return doc_.fail(i + k + 1, "expected ident");
      }
    }
    at_peek(i, "expected value");
  }

  void number_fault(std::size_t i, int nlohmann_id) {
    const std::size_t n = body_.size();
    std::size_t k = i;
    if (body_[k] == '-') ++k;
    auto digits = [&](const char* what) -> bool {
      if (k >= n) {
        at_eof("EOF while parsing a value");
        return false;
      }
      if (!is_digit(body_[k])) {
        at_peek(k, what);
        return false;
      }
      while (k < n && is_digit(body_[k])) ++k;
      return true;
    };
    if (k < n && body_[k] == '0') {
      ++k;
    } else if (!digits("invalid number")) {
      return;
    }
    if (k < n && body_[k] == '.') {
      ++k;
      if (!digits("invalid number")) return;
    }
    if (k < n && (body_[k] == 'e' || body_[k] == 'E')) {
      ++k;
      if (k < n && (body_[k] == '+' || body_[k] == '-')) ++k;
      if (!digits("invalid number")) return;
    }
    if (nlohmann_id == 406) return doc_.fail(k, "number out of range");
    at_peek(k, "invalid number");
  }

  void string_fault(std::size_t i) {
    const std::size_t n = body_.size();
    std::size_t j = i + 1;
    auto hex4 = [&](std::size_t at, unsigned& cp) -> int {  // 1 ok, 0 fault recorded
      cp = 0;
      for (std::size_t k = 0; k < 4; ++k) {
        if (at + k >= n) {
          at_eof("EOF while parsing a string");
          return 0;
        }
        char h = body_[at + k];
        unsigned v;
        if (is_digit(h))
          v = h - '0';
        else if (h >= 'a' && h <= 'f')
          v = h - 'a' + 10;
        else if (h >= 'A' && h <= 'F')
          v = h - 'A' + 10;
        else {
          doc_.fail(at + k + 1, "invalid escape");
          return 0;
        }
        cp = cp * 16 + v;
      }
      return 1;
    };
    while (true) {
      if (j >= n) return at_eof("EOF while parsing a string");
      const unsigned char c = static_cast<unsigned char>(body_[j]);
      if (c == '"') break;
      if (c == '\\') {
        if (j + 1 >= n) return at_eof("EOF while parsing a string");
        const char e = body_[j + 1];
        if (e == 'u') {
          unsigned cp;
          if (!hex4(j + 2, cp)) return;
          j += 6;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return doc_.fail(j, "lone leading surrogate in hex escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (j + 1 >= n) return at_eof("EOF while parsing a string");
            if (body_[j] != '\\' || body_[j + 1] != 'u') return doc_.fail(j, "unexpected end of hex escape");
            unsigned lo;
            if (!hex4(j + 2, lo)) return;
            j += 6;
            if (lo < 0xDC00 || lo > 0xDFFF) return doc_.fail(j, "lone leading surrogate in hex escape");
          }
          continue;
        }
        if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) return doc_.fail(j + 2, "invalid escape");
        j += 2;
        continue;
      }
      if (c < 0x20) return at_peek(j, "control character (\\u0000-\\u001F) found while parsing a string");
      if (c >= 0x80) {
        std::size_t len = 1;
        while (len < 4 && j + len < n && (static_cast<unsigned char>(body_[j + len]) & 0xC0) == 0x80) ++len;
        std::size_t ok = len;
        while (ok > 0 && !is_valid_utf8(body_.substr(j, ok))) --ok;
        if (ok == 0) return at_peek(j, "invalid unicode code point");
        j += ok;
        continue;
      }
      ++j;
    }
    // The string itself is sound; the parser must have stopped just after it.
    at_peek(j + 1 < n ? skip_ws(j + 1) : j, "expected value");
  }

  Doc& doc_;
  std::string_view body_;
  Node& root_;
  bool& has_root_;
  const char* base_;
  const char** live_;
  Build build_;
  std::size_t depth_;
  const ItemHook* on_item_;
  std::vector<Frame> frames_;
  std::deque<Node> open_;  // outside the tree: the containers being read
  Node scratch_;           // outside the tree: the last scalar
  bool kept_ = false;      // the last value added is in the tree
  bool pooled_ = false;    // the last value added lives in open_
  std::size_t last_end_;
  bool done_ = false;
};

// Parses body[begin, end) into `root`; answers whether the parser reached the end.
bool parse(Doc& doc, Node& root, bool& has_root, std::size_t begin, std::size_t end, Build build, std::size_t depth,
           const ItemHook* on_item) {
  const char* base = doc.body().data();
  const char* live = base + begin;
  TreeBuilder builder(doc, root, has_root, base, &live, begin, build, depth, on_item);
  CountingIter first{base + begin, &live};
  CountingIter last{base + end, &live};
  return nlohmann::json::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json, true, false);
}

// Parses a deferred array again, in full, into `into` (each element handed to `on_item` and
// dropped, when given). The same bytes meet the same syntax fault, if any, at the same place.
void reparse(Doc& doc, const Node& array, Node& into, const ItemHook* on_item) {
  bool has_into = false;
  parse(doc, into, has_into, array.begin, array.complete ? array.end : doc.body().size(), Build::Full, array.depth - 1u,
        on_item);
}

}  // namespace

namespace detail {

Doc::Doc(std::string_view body, bool keep_tree) : body_(body) {
  // Offsets are 32-bit; box answers are capped far below this.
  if (body.size() >= Key::kInPlace) {
    fail(0, "input too large");
    return;
  }
  // A leading byte-order mark is not JSON (nlohmann would skip it silently).
  if (body.size() >= 3 && body.substr(0, 3) == "\xEF\xBB\xBF") {
    fail(1, "expected value");
    return;
  }
  const bool parsed =
      parse(*this, root_, has_root_, 0, body.size(), keep_tree ? Build::Deferred : Build::Check, 0, nullptr);
  // nlohmann's lexer takes a NUL byte for the end of the input, so "123" and a NUL would pass;
  // the value must end where the body does.
  if (parsed && has_root_) {
    if (std::size_t i = skip_ws(root_.end); i < body.size()) fail(i + 1, "trailing characters");
  }
}

void Doc::fail(std::size_t at, std::string message) {
  if (failed_ && at >= fail_at_) return;
  failed_ = true;
  fail_at_ = at;
  fail_message_ = std::move(message);
}

std::string Doc::error_text() const {
  if (!failed_) return "EOF while parsing a value at line 1 column 0";
  std::size_t line = 1, column = 0;
  for (std::size_t k = 0; k < fail_at_ && k < body_.size(); ++k) {
    if (body_[k] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return fmt::format("{} at line {} column {}", fail_message_, line, column);
}

std::string_view Doc::text(const Node& n) const {
  if (n.escaped) return texts_[n.u];
  return n.end - n.begin >= 2 ? body_.substr(n.begin + 1, n.end - n.begin - 2) : std::string_view();
}

std::string_view Doc::key(const Key& k) const {
  if (k.text != Key::kInPlace) return texts_[k.text];
  return k.end - k.begin >= 2 ? body_.substr(k.begin + 1, k.end - k.begin - 2) : std::string_view();
}

std::uint32_t Doc::keep_text(std::string text) {
  texts_.push_back(std::move(text));
  return static_cast<std::uint32_t>(texts_.size() - 1);
}

const std::vector<Node>& Node::items() const {
  static const std::vector<Node> none;
  return kids ? kids->items : none;
}

const std::vector<Key>& Node::keys() const {
  static const std::vector<Key> none;
  return kids ? kids->keys : none;
}

void Doc::each_item(const Node& array, const std::function<void(const Node&)>& visit) {
  if (!array.deferred) {
    for (const Node& item : array.items()) visit(item);
    return;
  }
  const std::size_t texts = texts_.size();
  const ItemHook on_item = [&](Node& item) {
    visit(item);
    texts_.resize(texts);
  };
  Node list;
  reparse(*this, array, list, &on_item);
  if (list.kids && !list.kids->items.empty()) on_item(list.kids->items.back());  // cut short
}

std::size_t Doc::item_count(const Node& array) const { return array.deferred ? array.u : array.items().size(); }

void Doc::expand(const Node& array) {
  if (!array.deferred) return;
  Node full;
  reparse(*this, array, full, nullptr);
  const_cast<Node&>(array) = std::move(full);  // every node is the Doc's own
}

std::size_t Doc::skip_ws(std::size_t from) const {
  while (from < body_.size() && is_ws(body_[from])) ++from;
  return from;
}

std::string decode_crashed(const std::exception* e) {
  return e ? fmt::format("decoder failure: {}", e->what()) : std::string("decoder failure");
}

std::optional<std::string> syntax_fault(std::string_view body) {
  Doc check(body, false);
  if (check.failed() || !check.root()) return check.error_text();
  return std::nullopt;
}

}  // namespace detail

// ---- Value ----

void Value::refuse_type(std::string_view expected) {
  const bool container = node_->kind == Kind::Array || node_->kind == Kind::Object;
  doc_->fail(container ? node_->begin : node_->end,
             fmt::format("invalid type: {}, expected {}", describe(*doc_, *node_), expected));
}

void Value::refuse_value(std::string_view expected) {
  doc_->fail(node_->end, fmt::format("invalid value: {}, expected {}", describe(*doc_, *node_), expected));
}

std::string Value::text() {
  if (node_->kind == Kind::String) return std::string(doc_->text(*node_));
  refuse_type("a string");
  return {};
}

bool Value::boolean() {
  if (node_->kind == Kind::Bool) return node_->b;
  refuse_type("a boolean");
  return false;
}

template <class Int>
Int Value::integer(std::string_view name) {
  using L = std::numeric_limits<Int>;
  if (node_->kind == Kind::UInt) {
    if (node_->u <= static_cast<std::uint64_t>(L::max())) return static_cast<Int>(node_->u);
    refuse_value(name);
  } else if (node_->kind == Kind::Int) {
    // Only negative numbers arrive as signed.
    if (L::is_signed && node_->i >= static_cast<std::int64_t>(L::min())) return static_cast<Int>(node_->i);
    refuse_value(name);
  } else {
    refuse_type(name);
  }
  return 0;
}

std::uint8_t Value::u8() { return integer<std::uint8_t>("u8"); }
std::uint16_t Value::u16() { return integer<std::uint16_t>("u16"); }
std::uint32_t Value::u32() { return integer<std::uint32_t>("u32"); }
std::uint64_t Value::u64() { return integer<std::uint64_t>("u64"); }
std::int64_t Value::i64() { return integer<std::int64_t>("i64"); }

double Value::f64() {
  switch (node_->kind) {
    case Kind::Int:
      return static_cast<double>(node_->i);
    case Kind::UInt:
      return static_cast<double>(node_->u);
    case Kind::Float:
      return node_->f;
    default:
      refuse_type("f64");
      return 0;
  }
}

std::vector<std::string> Value::text_list() {
  return list([](Value& e) { return e.text(); });
}

JsonText Value::any() {
  JsonText out;
  // The writer trusts the body's syntax: once any fault is found (a syntax fault is found
  // before any reader runs) nothing is written, and the decode fails anyway.
  if (!doc_->failed()) detail::write_dynamic(doc_->body(), node_->begin, out.text);
  return out;
}

Object Value::open(std::string_view name, Form) {
  doc_->expand(*node_);  // the array form indexes its fields
  return Object(*doc_, *node_, name);
}

// ---- Object ----

std::optional<Value> Object::slot(std::string_view key, Need need) {
  const Node& n = *node_;
  if (n.kind == Kind::Array) {
    const std::size_t index = fields_++;
    if (next_ < n.items().size()) return Value(*doc_, n.items()[next_++]);
    if (need != Need::Defaulted && !short_) {
      short_ = true;
      short_index_ = index;
    }
    return std::nullopt;
  }
  const Node* found = nullptr;
  const auto& items = n.items();
  const auto& keys = n.keys();
  for (std::size_t k = 0; k < keys.size() && k < items.size(); ++k) {
    if (doc_->key(keys[k]) != key) continue;
    if (found) {
      doc_->fail(doc_->skip_ws(keys[k].end), fmt::format("duplicate field `{}`", key));
      return std::nullopt;
    }
    found = &items[k];
  }
  if (found) return Value(*doc_, *found);
  if (need == Need::Required && n.complete) doc_->fail(n.end, fmt::format("missing field `{}`", key));
  return std::nullopt;
}

void Object::finish() {
  const Node& n = *node_;
  if (n.kind != Kind::Array || !n.complete) return;
  if (short_) {
    doc_->fail(n.end,
               fmt::format("invalid length {}, expected struct {} with {} elements", short_index_, name_, fields_));
  } else if (next_ < n.items().size()) {
    doc_->fail(n.items()[next_].begin + 1, "trailing characters");
  }
}

Result<nlohmann::json, std::string> parse_dynamic(std::string_view body) {
  // Checked without a tree, then parsed straight into the dynamic value: the body is held
  // once and decoded once.
  using Out = Result<nlohmann::json, std::string>;
  return detail::guarded<Out>([&]() -> Out {
    if (std::optional<std::string> fault = detail::syntax_fault(body)) return err(std::move(*fault));
    nlohmann::json value = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (value.is_discarded()) return err(detail::decode_crashed(nullptr));
    return value;
  });
}

}  // namespace tavro::strict
