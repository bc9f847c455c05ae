/*
 * Turns the named JSON arguments of one command into typed C++ values, or throws ArgRefusal with a
 * message naming the key and the command. A typed reader first checks that its key was declared
 * with its kind, then fetches the JSON through need() (required) or find() (optional), and then
 * tests type and range without coercing. Byte arrays may arrive outside the JSON, in the lifted
 * map, and that map is looked at before the JSON object. check_declared() runs the same rules over
 * the whole declaration list without using anything up, so the typed readers can still be called
 * after it.
 */
#include "ipc/args.h"

#include <fmt/format.h>

#include <limits>
#include <stdexcept>
#include <utility>

namespace tavro::ipc {

using nlohmann::json;

namespace {

// How a mismatching JSON value is described: "string \"x\"", "integer `70000`",
// "floating point `443.5`", "boolean `true`", "null", "sequence", "map".
std::string describe(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return fmt::format("boolean `{}`", v.get<bool>());
    case json::value_t::number_integer:
      return fmt::format("integer `{}`", v.get<std::int64_t>());
    case json::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case json::value_t::number_float:
      // dump() gives the number as JSON text, so 443.5 reads as `443.5`.
      return fmt::format("floating point `{}`", v.dump());
    case json::value_t::string:
      // dump() adds the quotes and escapes. With its default handler it would throw on invalid
      // UTF-8; `replace` puts U+FFFD there, so describing a bad argument cannot fail on its bytes.
      return fmt::format("string {}", v.dump(-1, ' ', false, json::error_handler_t::replace));
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

// A number 5 where text is wanted gives "invalid type: integer `5`, expected a string".
std::string invalid_type(const json& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(v), expected);
}

}  // namespace

// These names end up in the logic_error text of declared(). The switch has no default, so
// compilers that warn about unhandled enumerators can point out a new kind; the return after it
// covers values outside the enum.
std::string_view kind_name(ArgKind kind) {
  switch (kind) {
    case ArgKind::Text:
      return "text";
    case ArgKind::OptText:
      return "opt_text";
    case ArgKind::Bool:
      return "bool";
    case ArgKind::OptBool:
      return "opt_bool";
    case ArgKind::U16:
      return "u16";
    case ArgKind::OptU16:
      return "opt_u16";
    case ArgKind::OptU32:
      return "opt_u32";
    case ArgKind::OptU64:
      return "opt_u64";
    case ArgKind::I64:
      return "i64";
    case ArgKind::OptI64:
      return "opt_i64";
    case ArgKind::OptI32:
      return "opt_i32";
    case ArgKind::TextList:
      return "text_list";
    case ArgKind::OptTextList:
      return "opt_text_list";
    case ArgKind::Bytes:
      return "bytes";
    case ArgKind::OptTextMap:
      return "opt_text_map";
    case ArgKind::Value:
      return "value";
    case ArgKind::TextRecords:
      return "text_records";
    case ArgKind::Channel:
      return "channel";
  }
  return "unknown";
}

// Each pointer may be null: without `channels` every channel argument is refused, without `lifted`
// all values come from the JSON, and without `declared` the declaration checks are skipped.
ArgReader::ArgReader(std::string_view command, const json& args, const ChannelFactory* channels, ByteArgs* lifted,
                     const ArgDecls* declared)
    : command_(command), args_(args), channels_(channels), lifted_(lifted), declared_(declared) {}

// Key and kind must both match: reading a key declared as Text through opt_text() throws too. Null
// means that there is no declaration list, not that the key was not found.
const ArgDecl* ArgReader::declared(std::string_view key, ArgKind kind) const {
  if (!declared_) return nullptr;
  for (const ArgDecl& d : *declared_) {
    if (d.key == key && d.kind == kind) return &d;
  }
  // A logic_error and not an ArgRefusal, because the mismatch lies between the command's code and
  // its declaration, whatever the arguments hold.
  throw std::logic_error(
      fmt::format("command {} reads `{}` as {} without declaring it", command_, key, kind_name(kind)));
}

// Gives a lifted byte array the JSON form that the general readers expect, built on first use and
// kept in `materialized_` so that the returned pointer has something to point to. Bytes 01 ff
// become [1,255]; going through unsigned char keeps ff from turning into -1. The form is a copy,
// so emptying the lifted entry later does not change it.
const json* ArgReader::lifted_value(std::string_view key) const {
  if (!lifted_) return nullptr;
  auto it = lifted_->find(key);
  if (it == lifted_->end()) return nullptr;
  auto m = materialized_.find(key);
  if (m == materialized_.end()) {
    json a = json::array();
    for (unsigned char b : it->second) a.push_back(b);
    m = materialized_.emplace(std::string(key), std::move(a)).first;
  }
  return &m->second;
}

// Does not return: callers such as need() and to_int() end with this call in place of a return
// value.
void ArgReader::refuse(std::string_view key, std::string_view reason) const {
  throw ArgRefusal{fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason)};
}

// The lookup for optional arguments: a missing key, an explicit null and arguments that are not an
// object all give nullptr. A value of the wrong type is still returned, for the caller to refuse.
const json* ArgReader::find(std::string_view key) const {
  if (const json* l = lifted_value(key)) return l;
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  if (it == args_.end() || it->is_null()) return nullptr;
  return &*it;
}

// The lookup for required arguments. An explicit null is refused as "invalid type: null, expected
// ...", while an absent key, or arguments that are not an object, are reported as a missing key.
const json& ArgReader::need(std::string_view key, std::string_view expected) const {
  if (const json* l = lifted_value(key)) return *l;
  if (args_.is_object()) {
    auto it = args_.find(key);
    if (it != args_.end()) {
      if (it->is_null()) refuse(key, invalid_type(*it, expected));
      return *it;
    }
  }
  refuse(key, fmt::format("command {} missing required key {}", command_, key));
}

namespace {

// Converts without wrapping or rounding: for u16, 65535 passes, 70000 is refused as an invalid
// value, and 3.0 is refused as an invalid type because it is stored as floating point.
template <class Int>
Int to_int(const ArgReader& r, std::string_view key, const json& v, std::string_view name) {
  // Must come before the signed test: is_number_integer() is also true for unsigned numbers, and
  // reading one above the int64 maximum as signed would change its value.
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<Int>::max()))
      r.refuse(key, fmt::format("invalid value: integer `{}`, expected {}", u, name));
    return static_cast<Int>(u);
  }
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    // The upper bound is compared as unsigned because the maximum of u64 does not fit in int64.
    // The `i > 0` guard keeps negatives out of that comparison, where -5 would become a huge
    // number and be refused even for i32. For unsigned targets the minimum is 0, so -1 fails the
    // first test.
    if (i < static_cast<std::int64_t>(std::numeric_limits<Int>::min()) ||
        (i > 0 && static_cast<std::uint64_t>(i) > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())))
      r.refuse(key, fmt::format("invalid value: integer `{}`, expected {}", i, name));
    return static_cast<Int>(i);
  }
  r.refuse(key, invalid_type(v, name));
}

}  // namespace

std::string ArgReader::text(std::string_view key) const {
  (void)declared(key, ArgKind::Text);
  const json& v = need(key, "a string");
  if (!v.is_string()) refuse(key, invalid_type(v, "a string"));
  return v.get<std::string>();
}

// nullopt stands for absent or null; an empty string is returned as a value, and a wrong type is
// refused rather than treated as absent.
std::optional<std::string> ArgReader::opt_text(std::string_view key) const {
  (void)declared(key, ArgKind::OptText);
  const json* v = find(key);
  if (!v) return std::nullopt;
  if (!v->is_string()) refuse(key, invalid_type(*v, "a string"));
  return v->get<std::string>();
}

// Neither 0 and 1 nor the text "true" counts as a boolean.
bool ArgReader::boolean(std::string_view key) const {
  (void)declared(key, ArgKind::Bool);
  const json& v = need(key, "a boolean");
  if (!v.is_boolean()) refuse(key, invalid_type(v, "a boolean"));
  return v.get<bool>();
}

std::optional<bool> ArgReader::opt_bool(std::string_view key) const {
  (void)declared(key, ArgKind::OptBool);
  const json* v = find(key);
  if (!v) return std::nullopt;
  if (!v->is_boolean()) refuse(key, invalid_type(*v, "a boolean"));
  return v->get<bool>();
}

std::uint16_t ArgReader::u16(std::string_view key) const {
  (void)declared(key, ArgKind::U16);
  return to_int<std::uint16_t>(*this, key, need(key, "u16"), "u16");
}

std::optional<std::uint16_t> ArgReader::opt_u16(std::string_view key) const {
  (void)declared(key, ArgKind::OptU16);
  const json* v = find(key);
  if (!v) return std::nullopt;
  return to_int<std::uint16_t>(*this, key, *v, "u16");
}

std::optional<std::uint32_t> ArgReader::opt_u32(std::string_view key) const {
  (void)declared(key, ArgKind::OptU32);
  const json* v = find(key);
  if (!v) return std::nullopt;
  return to_int<std::uint32_t>(*this, key, *v, "u32");
}

std::optional<std::uint64_t> ArgReader::opt_u64(std::string_view key) const {
  (void)declared(key, ArgKind::OptU64);
  const json* v = find(key);
  if (!v) return std::nullopt;
  return to_int<std::uint64_t>(*this, key, *v, "u64");
}

std::int64_t ArgReader::i64(std::string_view key) const {
  (void)declared(key, ArgKind::I64);
  return to_int<std::int64_t>(*this, key, need(key, "i64"), "i64");
}

std::optional<std::int64_t> ArgReader::opt_i64(std::string_view key) const {
  (void)declared(key, ArgKind::OptI64);
  const json* v = find(key);
  if (!v) return std::nullopt;
  return to_int<std::int64_t>(*this, key, *v, "i64");
}

std::optional<std::int32_t> ArgReader::opt_i32(std::string_view key) const {
  (void)declared(key, ArgKind::OptI32);
  const json* v = find(key);
  if (!v) return std::nullopt;
  return to_int<std::int32_t>(*this, key, *v, "i32");
}

namespace {
// One element that is not a string refuses the whole list, and the message names the list's key,
// not the position. An empty array gives an empty list.
std::vector<std::string> strings_of(const ArgReader& r, std::string_view key, const json& v) {
  if (!v.is_array()) r.refuse(key, invalid_type(v, "a sequence"));
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& e : v) {
    if (!e.is_string()) r.refuse(key, invalid_type(e, "a string"));
    out.push_back(e.get<std::string>());
  }
  return out;
}
}  // namespace

std::optional<std::vector<std::string>> ArgReader::opt_text_list(std::string_view key) const {
  (void)declared(key, ArgKind::OptTextList);
  const json* v = find(key);
  if (!v) return std::nullopt;
  return strings_of(*this, key, *v);
}

std::vector<std::string> ArgReader::text_list(std::string_view key) const {
  (void)declared(key, ArgKind::TextList);
  return strings_of(*this, key, need(key, "a sequence"));
}

// Copies a lifted array and leaves it in place, so it can be read again. An array in the JSON is
// converted element by element, and 256 or -1 refuses the whole argument.
std::vector<std::uint8_t> ArgReader::bytes(std::string_view key) const {
  (void)declared(key, ArgKind::Bytes);
  if (lifted_) {
    if (auto it = lifted_->find(key); it != lifted_->end()) return {it->second.begin(), it->second.end()};
  }
  const json& v = need(key, "a sequence");
  if (!v.is_array()) refuse(key, invalid_type(v, "a sequence"));
  std::vector<std::uint8_t> out;
  out.reserve(v.size());
  for (const auto& e : v) out.push_back(to_int<std::uint8_t>(*this, key, e, "u8"));
  return out;
}

// Moves a lifted array out instead of copying it. The entry stays in the map but empty, so a
// second read of the same key through bytes() or byte_string() gives no bytes and no refusal.
std::string ArgReader::byte_string(std::string_view key) const {
  (void)declared(key, ArgKind::Bytes);
  if (lifted_) {
    if (auto it = lifted_->find(key); it != lifted_->end()) return std::exchange(it->second, std::string());
  }
  std::vector<std::uint8_t> v = bytes(key);
  return std::string(v.begin(), v.end());
}

// Does not go through need(), because here an explicit null is a valid value and is returned as
// such; an absent key is refused.
json ArgReader::value(std::string_view key) const {
  (void)declared(key, ArgKind::Value);
  if (const json* l = lifted_value(key)) return *l;
  if (args_.is_object()) {
    auto it = args_.find(key);
    if (it != args_.end()) return *it;
  }
  refuse(key, fmt::format("command {} missing required key {}", command_, key));
}

// The pairs come out sorted by key, since nlohmann::json keeps its objects in a sorted map, not in
// the order they were sent.
std::optional<std::vector<std::pair<std::string, std::string>>> ArgReader::opt_text_map(std::string_view key) const {
  (void)declared(key, ArgKind::OptTextMap);
  const json* v = find(key);
  if (!v) return std::nullopt;
  if (!v->is_object()) refuse(key, invalid_type(*v, "a map"));
  std::vector<std::pair<std::string, std::string>> out;
  for (auto it = v->begin(); it != v->end(); ++it) {
    if (!it->is_string()) refuse(key, invalid_type(*it, "a string"));
    out.emplace_back(it.key(), it->get<std::string>());
  }
  return out;
}

// Each record becomes its texts in the order of the declared fields: with fields a and b,
// {"b":"2","a":"1","c":3} gives {"1","2"}. Fields that were not declared are ignored, whatever
// their type. Without a declaration list, each object gives an empty record.
std::vector<std::vector<std::string>> ArgReader::text_records(std::string_view key) const {
  const ArgDecl* d = declared(key, ArgKind::TextRecords);
  const json& v = need(key, "a sequence");
  if (!v.is_array()) refuse(key, invalid_type(v, "a sequence"));
  std::vector<std::vector<std::string>> out;
  out.reserve(v.size());
  for (const json& item : v) {
    if (!item.is_object()) refuse(key, invalid_type(item, "a struct"));
    std::vector<std::string> texts;
    for (std::string_view field : d ? d->fields : std::vector<std::string_view>{}) {
      auto it = item.find(std::string(field));
      if (it == item.end()) refuse(key, fmt::format("missing field `{}`", field));
      if (!it->is_string()) refuse(key, invalid_type(*it, "a string"));
      texts.push_back(it->get<std::string>());
    }
    out.push_back(std::move(texts));
  }
  return out;
}

// Expects an object such as {"__channel": 7} and has the factory open that id. A missing or empty
// factory is refused with the same message as a wrong shape; a null result from the factory is
// refused as well.
ChannelPtr ArgReader::channel(std::string_view key) const {
  (void)declared(key, ArgKind::Channel);
  const json& v = need(key, "a channel reference");
  const json* id = nullptr;
  if (v.is_object()) {
    auto it = v.find("__channel");
    if (it != v.end() && (it->is_number_unsigned() || it->is_number_integer())) id = &*it;
  }
  if (!id || !channels_ || !*channels_) refuse(key, invalid_type(v, "a channel reference"));
  std::int64_t n = to_int<std::int64_t>(*this, key, *id, "a channel id");
  if (n <= 0) refuse(key, "invalid value: expected a positive channel id");
  ChannelPtr ch = (*channels_)(n);
  if (!ch) refuse(key, "invalid value: expected a channel reference");
  return ch;
}

// Most kinds call their own reader and drop the result, so a value passes here exactly when the
// reader would accept it. Bytes and Channel repeat their tests instead, to avoid building the byte
// vector and opening the channel.
void ArgReader::check(const ArgDecl& d) const {
  switch (d.kind) {
    case ArgKind::Text:
      (void)text(d.key);
      return;
    case ArgKind::OptText:
      (void)opt_text(d.key);
      return;
    case ArgKind::Bool:
      (void)boolean(d.key);
      return;
    case ArgKind::OptBool:
      (void)opt_bool(d.key);
      return;
    case ArgKind::U16:
      (void)u16(d.key);
      return;
    case ArgKind::OptU16:
      (void)opt_u16(d.key);
      return;
    case ArgKind::OptU32:
      (void)opt_u32(d.key);
      return;
    case ArgKind::OptU64:
      (void)opt_u64(d.key);
      return;
    case ArgKind::I64:
      (void)i64(d.key);
      return;
    case ArgKind::OptI64:
      (void)opt_i64(d.key);
      return;
    case ArgKind::OptI32:
      (void)opt_i32(d.key);
      return;
    case ArgKind::TextList:
      (void)text_list(d.key);
      return;
    case ArgKind::OptTextList:
      (void)opt_text_list(d.key);
      return;
    case ArgKind::OptTextMap:
      (void)opt_text_map(d.key);
      return;
    case ArgKind::Value:
      (void)value(d.key);
      return;
    case ArgKind::TextRecords:
      (void)text_records(d.key);
      return;
    case ArgKind::Bytes: {
      // A lifted array is bytes already; a file is not copied to be checked.
      if (lifted_ && lifted_->find(d.key) != lifted_->end()) return;
      const json& v = need(d.key, "a sequence");
      if (!v.is_array()) refuse(d.key, invalid_type(v, "a sequence"));
      for (const auto& e : v) (void)to_int<std::uint8_t>(*this, d.key, e, "u8");
      return;
    }
    case ArgKind::Channel: {
      // The shape only: opening it is the body's (a channel is opened once).
      const json& v = need(d.key, "a channel reference");
      // For anything but an object, `it` is a mere placeholder: the is_object() test below comes
      // first and stops the condition before `it` is looked at.
      auto it = v.is_object() ? v.find("__channel") : v.end();
      if (!v.is_object() || it == v.end() || !(it->is_number_unsigned() || it->is_number_integer()) || !channels_ ||
          !*channels_)
        refuse(d.key, invalid_type(v, "a channel reference"));
      if (to_int<std::int64_t>(*this, d.key, *it, "a channel id") <= 0)
        refuse(d.key, "invalid value: expected a positive channel id");
      return;
    }
  }
}

// Goes in declaration order and stops at the first refusal, so with several bad arguments the one
// declared first is reported.
void ArgReader::check_declared() const {
  if (!declared_) return;
  for (const ArgDecl& d : *declared_) check(d);
}

}  // namespace tavro::ipc
