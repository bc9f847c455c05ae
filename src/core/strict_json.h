#pragma once
// Strict decoding of JSON records read from the box and from our own data files.
//
// A record's reader is its field table (core/record_fields.h): record_reader<T>() reads the
// record under the table's name and form (an object-only table refuses the array form):
//
//   auto one = strict::decode_value(body, record_reader<BoxRecord>());  // Result<BoxRecord, std::string>
//   auto all = strict::decode_value(body, [](strict::Value& v) {          // a list of records
//     return v.list(record_reader<BoxRecord>());
//   });
//   auto thread = strict::decode_wrapped(body, record_reader<ThreadView>());  // {"data": ...}
//
//   strict::decode_value(R"({"host":"h","port":"x"})", record_reader<BoxRecord>()).error()
//     == "invalid type: string \"x\", expected u16 at line 1 column 22"
//
// A member that is a described record, a list of them or an optional one is read under that
// record's own name and form.
//
// The rules: one JSON value with only whitespace around it; no byte-order mark; valid UTF-8;
// arrays and objects nest at most 127 deep. Keys match exactly; keys the reader does not ask
// for are skipped whatever their value; a key the reader asks for that occurs twice fails.
// What absent and null give is the field's rule in its table: a required field fails on
// both; a nullable one gives none for both; an optional one takes its default when absent
// and fails when null. Integers must be written without fraction or exponent and fit the
// field's type. A record may also be given in array form, its fields by position (defaulted
// trailing fields may be left off), unless its table (or the call) says Form::ObjectOnly.
//
// A failure is the first fault in document order, as text with its position, e.g.
// "missing field `secret` at line 1 column 2", "duplicate field `data` at line 1 column 20",
// "invalid type: string \"x\", expected u16 at line 1 column 12", "trailing characters at
// line 1 column 3", "EOF while parsing a value at line 1 column 0". Lines count from 1; the
// column is the number of bytes read on that line when the fault was found.
//
// Reading never throws and never stops early: a field that fails records the fault and gives
// a default value, so reading a record is one pass over its table.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json_lexer.h"
#include "core/json_write.h"
#include "core/result.h"

namespace tavro::strict {

// Arrays and objects may nest this deep, the outermost counting as the first level.
inline constexpr std::size_t kMaxDepth = json::kMaxDepth;

enum class Form {
  ObjectOrArray,  // a record as an object or as an array of its fields in order
  ObjectOnly,     // a record only as an object
};

class Value;
class Object;

namespace detail {

struct Node;  // one parsed value (strict_json.cpp)
class Doc;    // one decode: the body, its tree, the first fault

template <class F>
using ValueResult = std::remove_cvref_t<std::invoke_result_t<F&, Value&>>;
template <class F>
using ObjectResult = std::remove_cvref_t<std::invoke_result_t<F&, Object&>>;

}  // namespace detail

// One value of the body; a reader for a field or list element takes it.
class Value {
 public:
  bool is_null() const;

  std::string text();
  bool boolean();
  std::uint8_t u8();
  std::uint16_t u16();
  std::uint32_t u32();
  std::uint64_t u64();
  std::int64_t i64();
  double f64();
  std::vector<std::string> text_list();
  // Any JSON value as the compact text of its dynamic value (json_text of parse_dynamic's
  // value for it: keys in byte order, a repeated key's last value), written from the body.
  JsonText any();

  // A record: `read` takes the Object and names its fields.
  template <class F>
  detail::ObjectResult<F> record(std::string_view name, F&& read, Form form = Form::ObjectOrArray);
  // A list whose elements `read` decodes one by one.
  template <class F>
  std::vector<detail::ValueResult<F>> list(F&& read);
  // null gives nullopt; anything else goes to `read`.
  template <class F>
  std::optional<detail::ValueResult<F>> optional(F&& read);

  // Records the fault "invalid type: {found}, expected {expected}" at this value.
  void refuse_type(std::string_view expected);
  // Records the fault "invalid value: {found}, expected {expected}" at this value.
  void refuse_value(std::string_view expected);

 private:
  friend class Object;
  friend class detail::Doc;
  Value(detail::Doc& doc, const detail::Node& node) : doc_(&doc), node_(&node) {}
  template <class Int>
  Int integer(std::string_view name);
  // A record in the forms `form` allows: opened, or the type refused ("struct {name}").
  std::optional<Object> open(std::string_view name, Form form);
  // A list: its length, or nullopt once refused ("a sequence"); then its elements in order.
  std::optional<std::size_t> list_size();
  void each_item(const std::function<void(Value&)>& visit);

  detail::Doc* doc_;
  const detail::Node* node_;
};

// The fields of one record, in object or array form; read_fields<T> asks for each field of
// its table through one of these, with a reader `read(Value&) -> T` for the field's value.
class Object {
 public:
  // Required: absent or null fails.
  template <class F>
  detail::ValueResult<F> field(std::string_view key, F&& read) {
    if (auto v = slot(key, Need::Required)) return read(*v);
    return detail::ValueResult<F>{};
  }
  // Nullable: absent or null gives none.
  template <class F>
  std::optional<detail::ValueResult<F>> opt(std::string_view key, F&& read) {
    auto v = slot(key, Need::Optional);
    if (!v || v->is_null()) return std::nullopt;
    return read(*v);
  }
  // Defaulted: absent gives `dflt`; present must hold the type (null fails unless `read`
  // takes it).
  template <class F, class T>
  detail::ValueResult<F> field_or(std::string_view key, T dflt, F&& read) {
    if (auto v = slot(key, Need::Defaulted)) return read(*v);
    return dflt;
  }

 private:
  friend class Value;
  enum class Need { Required, Optional, Defaulted };
  Object(detail::Doc& doc, const detail::Node& node, std::string_view name) : doc_(&doc), node_(&node), name_(name) {}
  std::optional<Value> slot(std::string_view key, Need need);
  void finish();

  detail::Doc* doc_;
  const detail::Node* node_;
  std::string name_;
  std::size_t next_ = 0;         // array form: the next element's index
  std::size_t fields_ = 0;       // array form: fields asked for
  bool short_ = false;           // array form: a required field had no element
  std::size_t short_index_ = 0;  // array form: the first such field's index
};

// A reader for a record, for use with Value::list, Value::optional and decode_wrapped
// (record_reader<T>() gives it for a described record).
template <class F>
auto record(std::string_view name, F read, Form form = Form::ObjectOrArray) {
  return
      [name = std::string(name), read = std::move(read), form](Value& v) mutable { return v.record(name, read, form); };
}

namespace detail {
std::string decode_crashed(const std::exception* e);
// Runs one decode; a throw out of it (out of memory, a fault of ours) becomes its error text.
template <class R, class F>
R guarded(F&& decode) {
  try {
    return decode();
  } catch (const std::exception& e) {
    return err(decode_crashed(&e));
  } catch (...) {
    return err(decode_crashed(nullptr));
  }
}
// Parses the body and gives its top-level value to `read`: the first fault's text, or none.
std::optional<std::string> run(std::string_view body, const std::function<void(Value&)>& read);
// The body's syntax checked without a tree: the fault's text, or none when the body is sound.
std::optional<std::string> syntax_fault(std::string_view body);
// Appends dynamic_text's form of the value at `at` in `body`, whose syntax is already proved.
void write_dynamic(std::string_view body, std::size_t at, std::string& out);
}  // namespace detail

// Decodes the whole body with `read(Value&)` for its one top-level value.
template <class F>
Result<detail::ValueResult<F>, std::string> decode_value(std::string_view body, F&& read) {
  using Out = Result<detail::ValueResult<F>, std::string>;
  return detail::guarded<Out>([&]() -> Out {
    std::optional<detail::ValueResult<F>> out;
    if (auto fault = detail::run(body, [&](Value& v) { out.emplace(read(v)); })) return err(std::move(*fault));
    return std::move(*out);
  });
}

// Decodes the body as one record named `name` (the name appears in type faults).
template <class F>
Result<detail::ObjectResult<F>, std::string> decode(std::string_view body, std::string_view name, F&& read,
                                                    Form form = Form::ObjectOrArray) {
  return decode_value(body, [&](Value& v) { return v.record(name, read, form); });
}

// Decodes the answer envelope {"data": T}: the key "data" matched byte for byte and required
// once, every other key skipped; `read(Value&)` decodes the value of "data". An envelope is a
// JSON object, unless the caller's record allows the one-element array form ([T]).
template <class F>
Result<detail::ValueResult<F>, std::string> decode_wrapped(std::string_view body, F&& read,
                                                           Form form = Form::ObjectOnly) {
  return decode(
      body, "Wrapper", [&](Object& o) { return o.field("data", read); }, form);
}

// The body as one dynamic JSON value under the same syntax rules (BOM, trailing bytes,
// UTF-8, depth); a repeated key keeps its last value.
Result<nlohmann::json, std::string> parse_dynamic(std::string_view body);

// The text json_text() writes for parse_dynamic(body)'s value, written straight from the
// body without building that value: compact, each object's keys in byte order with a
// repeated key's last value, strings and numbers as nlohmann writes them. The same checks
// and failure texts as parse_dynamic. Beside the body and the text it holds only the members
// of the objects being written (a body's bytes are scanned once per object around them).
Result<JsonText, std::string> dynamic_text(std::string_view body);

// ---- templates of Value ----

template <class F>
detail::ObjectResult<F> Value::record(std::string_view name, F&& read, Form form) {
  std::optional<Object> o = open(name, form);
  if (!o) return detail::ObjectResult<F>{};
  auto out = read(*o);
  o->finish();
  return out;
}

template <class F>
std::vector<detail::ValueResult<F>> Value::list(F&& read) {
  std::vector<detail::ValueResult<F>> out;
  const std::optional<std::size_t> size = list_size();
  if (!size) return out;
  out.reserve(*size);
  each_item([&](Value& e) { out.push_back(read(e)); });
  return out;
}

template <class F>
std::optional<detail::ValueResult<F>> Value::optional(F&& read) {
  if (is_null()) return std::nullopt;
  return read(*this);
}

}  // namespace tavro::strict
