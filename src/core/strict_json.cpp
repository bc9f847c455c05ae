#include "core/strict_json.h"

#include <fmt/format.h>

#include <cmath>
#include <deque>
#include <limits>
#include <memory>

namespace tavro::strict {

namespace detail {

struct Node;

// An object member's key: the offsets of its opening quote and of the byte after its closing
// quote. An unescaped key is read in place from the body; an escaped one's text is kept by
// the Doc under the index `text`.
struct Key {
  static constexpr std::uint32_t kInPlace = ~std::uint32_t{0};
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  std::uint32_t text = kInPlace;
};

// The elements of an array, or the member values and keys of an object.
struct Children {
  std::vector<Node> items;
  std::vector<Key> keys;  // objects: parallel to items
};

// One parsed JSON value with the byte offsets that error positions need. Kept small (32
// bytes) and without copies of the body's text: a body of many short values becomes as many
// nodes, and an unescaped string is read in place.
//
// The document's tree holds every value but the elements of its arrays: an array outside
// any other is only checked and its elements counted ("deferred"), and a list reads them one
// at a time from their own small tree, so a long page never has a tree of its own.
struct Node {
  enum class Kind : std::uint8_t { Null, Bool, Int, UInt, Float, String, Array, Object };
  Kind kind = Kind::Null;
  bool complete = true;     // false for a container cut short by a syntax error
  bool escaped = false;     // a string whose text the Doc keeps, under the index `u`
  bool deferred = false;    // an array whose elements are read again when asked for
  std::uint8_t depth = 0;   // a deferred array's level, the outermost counting as 1
  std::uint32_t begin = 0;  // offset of the first byte
  std::uint32_t end = 0;    // offset just after the last byte
  union {                   // by kind: Bool, Int, UInt, Float (and escaped String)
    double f = 0;
    bool b;
    std::int64_t i;
    std::uint64_t u;  // also a deferred array's number of elements
  };
  std::unique_ptr<Children> kids;  // arrays and objects (none when only checked or deferred)

  const std::vector<Node>& items() const {
    static const std::vector<Node> none;
    return kids ? kids->items : none;
  }
  const std::vector<Key>& keys() const {
    static const std::vector<Key> none;
    return kids ? kids->keys : none;
  }
};

// The state of one decode: the body, its tree and the first fault found so far.
class Doc {
 public:
  // Parses the body; a syntax fault is recorded like any other. The tree leaves arrays
  // deferred (see Node); without `keep_tree` the body is only checked (root() then holds no
  // members or elements).
  explicit Doc(std::string_view body, bool keep_tree = true);
  Doc(const Doc&) = delete;
  Doc& operator=(const Doc&) = delete;

  // A string's or a key's text: in place in the body unless it had escapes.
  std::string_view text(const Node& string) const;
  std::string_view key(const Key& key) const;
  // Keeps the decoded text of an escaped string or key; answers its index.
  std::uint32_t keep_text(std::string text);
  std::size_t texts() const { return texts_.size(); }
  void drop_texts(std::size_t from) { texts_.resize(from); }

  const Node* root() const { return has_root_ ? &root_ : nullptr; }
  Value value(const Node& node) { return Value(*this, node); }
  // Records a fault whose position is the byte offset `at`; the earliest one wins.
  void fail(std::size_t at, std::string message);
  bool failed() const { return failed_; }
  std::string error_text() const;
  std::string_view body() const { return body_; }
  // Offset after `from` and any whitespace after it.
  std::size_t skip_ws(std::size_t from) const { return json::Lexer(body_, from).skip_ws(); }

  // An array's elements in order; a deferred array's are parsed one at a time, each given
  // to `visit` and dropped after it (with an element cut short by a syntax error last).
  void each_item(const Node& array, const std::function<void(const Node&)>& visit);
  std::size_t item_count(const Node& array) const { return array.deferred ? array.u : array.items().size(); }
  // Builds a deferred array's elements in place, for readers that index them.
  void expand(const Node& array);

 private:
  std::string_view body_;
  std::deque<std::string> texts_;
  Node root_;
  bool has_root_ = false;
  bool failed_ = false;
  std::size_t fail_at_ = 0;
  std::string fail_message_;
};

}  // namespace detail

using detail::Children;
using detail::Doc;
using detail::Key;
using detail::Node;
using Kind = detail::Node::Kind;

namespace {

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

// Parses one value on the lexer into the Doc's tree. A fault is recorded at the first place
// the body stops being JSON; the containers open there stay marked incomplete, and what was
// read before stays in the tree (readers still run on it and may find an earlier fault).
class Parser {
 public:
  static constexpr std::size_t kFault = std::string_view::npos;

  // `depth` containers enclose the value parsed (a deferred array read again); `on_item` takes
  // the elements of the array parsed, when given.
  Parser(Doc& doc, Build build, std::size_t depth, const ItemHook* on_item)
      : doc_(doc), lex_(doc.body()), build_(build), depth_(depth), on_item_(on_item) {}

  // The value at `i` (after whitespace), into `root` when the build keeps anything: its end, or
  // kFault. `has_root` is set once the value has begun.
  std::size_t root(std::size_t i, Node& root, bool& has_root) {
    root_ = &root;
    has_root_ = &has_root;
    return value(i, nullptr, build_ != Build::Check);
  }

 private:
  std::size_t size() const { return lex_.size(); }
  char at(std::size_t i) const { return lex_.text()[i]; }
  std::size_t ws(std::size_t i) const { return json::Lexer(lex_.text(), i).skip_ws(); }
  std::size_t fault(std::size_t at, const char* text) {
    doc_.fail(at, text);
    return kFault;
  }
  std::size_t fault(const json::Fault& f) { return fault(f.at, f.text); }
  std::size_t eof(const char* text) { return fault(size(), text); }

  // A new node for a value of `parent` (nullptr: the root), or nullptr when it is not kept.
  Node* add(Node* parent, bool keep, Kind kind, std::size_t begin, std::size_t end) {
    if (parent && parent->deferred) ++parent->u;
    if (!keep) return nullptr;
    Node* n;
    if (parent) {
      n = &parent->kids->items.emplace_back();
    } else {
      *root_ = Node{};
      *has_root_ = true;
      n = root_;
    }
    n->kind = kind;
    n->begin = static_cast<std::uint32_t>(begin);
    n->end = static_cast<std::uint32_t>(end);
    return n;
  }
  // After an element of the array whose elements go to the hook: the hook takes it.
  void finished(Node* parent) {
    if (on_item_ && parent && parent == top_) {
      (*on_item_)(parent->kids->items.back());
      parent->kids->items.clear();
    }
  }

  // The value at `i` (or after whitespace there) as an element or member of `parent`.
  std::size_t value(std::size_t i, Node* parent, bool keep) {
    i = ws(i);
    if (i >= size()) return eof("EOF while parsing a value");
    const char c = at(i);
    std::size_t end;
    switch (c) {
      case '{':
      case '[':
        return container(i, parent, keep, c == '{');
      case '"': {
        std::string decoded;
        auto s = lex_.string(i, keep ? &decoded : nullptr);
        if (!s) return fault(s.error());
        end = s->end;
        if (Node* n = add(parent, keep, Kind::String, i, end); n && s->escaped) {
          n->escaped = true;
          n->u = doc_.keep_text(std::move(decoded));
        }
        break;
      }
      case 't':
      case 'f':
      case 'n': {
        auto lit = lex_.literal(i);
        if (!lit) return fault(lit.error());
        end = *lit;
        if (Node* n = add(parent, keep, c == 'n' ? Kind::Null : Kind::Bool, i, end)) n->b = c == 't';
        break;
      }
      default: {
        if (c != '-' && !json::is_digit(c)) return fault(i + 1, "expected value");
        auto num = lex_.number(i);
        if (!num) return fault(num.error());
        end = num->end;
        using NK = json::NumberToken::Kind;
        const Kind kind = num->kind == NK::Int ? Kind::Int : num->kind == NK::UInt ? Kind::UInt : Kind::Float;
        if (Node* n = add(parent, keep, kind, i, end)) {
          if (kind == Kind::Int)
            n->i = num->i;
          else if (kind == Kind::UInt)
            n->u = num->u;
          else
            n->f = num->f;
        }
        break;
      }
    }
    finished(parent);
    return end;
  }

  std::size_t container(std::size_t i, Node* parent, bool keep, bool object) {
    if (depth_ + open_ + 1 > kMaxDepth) return fault(i + 1, "recursion limit exceeded");
    Node* n = add(parent, keep, object ? Kind::Object : Kind::Array, i, i + 1);
    bool keep_inner = false;
    if (n) {
      n->complete = false;
      if (!object && build_ == Build::Deferred) {
        n->deferred = true;
        n->depth = static_cast<std::uint8_t>(depth_ + open_ + 1);
      } else {
        n->kids = std::make_unique<Children>();
        keep_inner = true;
      }
      if (!parent && on_item_) top_ = n;
    }
    ++open_;
    const std::size_t end = object ? members(i + 1, n, keep_inner) : elements(i + 1, n, keep_inner);
    --open_;
    if (end == kFault) return kFault;
    if (n) {
      n->end = static_cast<std::uint32_t>(end);
      n->complete = true;
    }
    finished(parent);
    return end;
  }

  // An object's members from after its '{': the end of the object, or kFault.
  std::size_t members(std::size_t i, Node* n, bool keep) {
    constexpr const char* kEof = "EOF while parsing an object";
    i = ws(i);
    if (i >= size()) return eof(kEof);
    if (at(i) == '}') return i + 1;
    for (;;) {
      if (at(i) != '"') return fault(i + 1, "key must be a string");
      std::string decoded;
      auto k = lex_.string(i, keep ? &decoded : nullptr);
      if (!k) return fault(k.error());
      if (keep) {
        Key member{static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(k->end)};
        if (k->escaped) member.text = doc_.keep_text(std::move(decoded));
        n->kids->keys.push_back(member);
      }
      i = ws(k->end);
      if (i >= size()) return eof(kEof);
      if (at(i) != ':') return fault(i + 1, "expected `:`");
      i = value(i + 1, n, keep);
      if (i == kFault) return kFault;
      i = ws(i);
      if (i >= size()) return eof(kEof);
      if (at(i) == '}') return i + 1;
      if (at(i) != ',') return fault(i + 1, "expected `,` or `}`");
      i = ws(i + 1);
      if (i >= size()) return eof("EOF while parsing a value");
      if (at(i) == '}') return fault(i + 1, "trailing comma");
    }
  }

  // An array's elements from after its '[': the end of the array, or kFault.
  std::size_t elements(std::size_t i, Node* n, bool keep) {
    constexpr const char* kEof = "EOF while parsing a list";
    i = ws(i);
    if (i >= size()) return eof(kEof);
    if (at(i) == ']') return i + 1;
    for (;;) {
      i = value(i, n, keep);
      if (i == kFault) return kFault;
      i = ws(i);
      if (i >= size()) return eof(kEof);
      if (at(i) == ']') return i + 1;
      if (at(i) != ',') return fault(i + 1, "expected `,` or `]`");
      i = ws(i + 1);
      if (i >= size()) return eof("EOF while parsing a value");
      if (at(i) == ']') return fault(i + 1, "trailing comma");
    }
  }

  Doc& doc_;
  json::Lexer lex_;
  Build build_;
  std::size_t depth_;
  const ItemHook* on_item_;
  Node* root_ = nullptr;
  bool* has_root_ = nullptr;
  Node* top_ = nullptr;   // with a hook: the array whose elements go to it
  std::size_t open_ = 0;  // containers open
};

// Parses a deferred array again, in full, into `into` (each element handed to `on_item` and
// dropped, when given). The same bytes meet the same syntax fault, if any, at the same place.
void reparse(Doc& doc, const Node& array, Node& into, const ItemHook* on_item) {
  bool has_into = false;
  Parser(doc, Build::Full, array.depth - 1u, on_item).root(array.begin, into, has_into);
}

}  // namespace

namespace detail {

Doc::Doc(std::string_view body, bool keep_tree) : body_(body) {
  // Offsets are 32-bit; box answers are capped far below this.
  if (body.size() >= Key::kInPlace) {
    fail(0, "input too large");
    return;
  }
  // A leading byte-order mark is not JSON.
  if (body.size() >= 3 && body.substr(0, 3) == "\xEF\xBB\xBF") {
    fail(1, "expected value");
    return;
  }
  const std::size_t end =
      Parser(*this, keep_tree ? Build::Deferred : Build::Check, 0, nullptr).root(0, root_, has_root_);
  if (end != Parser::kFault) {
    has_root_ = true;  // a checked scalar keeps no node, but the body holds a value
    if (std::size_t i = skip_ws(end); i < body.size()) fail(i + 1, "trailing characters");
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

void Doc::expand(const Node& array) {
  if (!array.deferred) return;
  Node full;
  reparse(*this, array, full, nullptr);
  const_cast<Node&>(array) = std::move(full);  // every node is the Doc's own
}

std::string decode_crashed(const std::exception* e) {
  return e ? fmt::format("decoder failure: {}", e->what()) : std::string("decoder failure");
}

std::optional<std::string> run(std::string_view body, const std::function<void(Value&)>& read) {
  Doc doc(body);
  const Node* root = doc.root();
  if (root) {
    Value v = doc.value(*root);
    read(v);
  }
  if (doc.failed() || !root) return doc.error_text();
  return std::nullopt;
}

std::optional<std::string> syntax_fault(std::string_view body) {
  Doc check(body, false);
  if (check.failed() || !check.root()) return check.error_text();
  return std::nullopt;
}

}  // namespace detail

// ---- Value ----

bool Value::is_null() const { return node_->kind == Kind::Null; }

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

std::optional<Object> Value::open(std::string_view name, Form form) {
  if (node_->kind == Kind::Object || (node_->kind == Kind::Array && form == Form::ObjectOrArray)) {
    doc_->expand(*node_);  // the array form indexes its fields
    return Object(*doc_, *node_, name);
  }
  refuse_type(std::string("struct ") + std::string(name));
  return std::nullopt;
}

std::optional<std::size_t> Value::list_size() {
  if (node_->kind == Kind::Array) return doc_->item_count(*node_);
  refuse_type("a sequence");
  return std::nullopt;
}

void Value::each_item(const std::function<void(Value&)>& visit) {
  doc_->each_item(*node_, [&](const Node& item) {
    Value e(*doc_, item);
    visit(e);
  });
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
