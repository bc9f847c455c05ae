#pragma once
// One description per record: its name, its form and its fields in order. The table drives
// both the strict reader and the writer, so that key order, what a field requires and the
// failure texts come from one place.
//
//   struct McpListedTool { std::string name; std::string description; };
//   constexpr auto describe(std::type_identity<McpListedTool>) {
//     using V = McpListedTool;
//     return fields::table<V>("McpListedTool", strict::Form::ObjectOnly,
//                             fields::required("name", &V::name),
//                             fields::optional("description", &V::description));  // absent: ""
//   }
//   strict::decode_value(body, record_reader<McpListedTool>());  // the reader, object form only
//   json_text_of(tool);                                           // {"name":..,"description":..}
//
// The rules (the member's type gives the JSON type and the number form: std::int64_t and the
// unsigned types are integers without fraction or exponent, double is written with one):
//   required          absent or null fails
//   optional          absent gives the default (given, or the member type's own); null fails;
//                     the array form may leave it off the end
//   nullable          a std::optional: absent or null gives none
//   nullable_optional a std::optional: absent or null gives none, and the array form may
//                     leave it off the end
//   embed             the fields of a member record, in place, as if they were this record's
// Every field is always written, none as null but an empty std::optional. A member that is a
// described record (or a list of them) is read with that record's own name and form.
//
// Records whose shape depends on their value (one of two kinds) are written with a
// RecordWriter that adds a kind and then write_fields() of the described part.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json_write.h"
#include "core/strict_json.h"

namespace tavro {

namespace fields {

enum class Rule { Required, Optional, Nullable, NullableOptional };

struct NoDefault {};

template <class T, class M, class D = NoDefault>
struct Field {
  std::string_view key;
  M T::*member;
  Rule rule;
  D dflt{};
};

template <class T, class S>
struct Embedded {
  S T::*member;
};

template <class T, class Fields>
struct Table {
  std::string_view name;
  strict::Form form;
  Fields fields;
};

template <class T, class M>
constexpr Field<T, M> required(std::string_view key, M T::*member) {
  return {key, member, Rule::Required};
}
template <class T, class M>
constexpr Field<T, M> optional(std::string_view key, M T::*member) {
  return {key, member, Rule::Optional};
}
template <class T, class M, class D>
constexpr Field<T, M, D> optional(std::string_view key, M T::*member, D dflt) {
  return {key, member, Rule::Optional, dflt};
}
template <class T, class M>
constexpr Field<T, std::optional<M>> nullable(std::string_view key, std::optional<M> T::*member) {
  return {key, member, Rule::Nullable};
}
template <class T, class M>
constexpr Field<T, std::optional<M>> nullable_optional(std::string_view key, std::optional<M> T::*member) {
  return {key, member, Rule::NullableOptional};
}
template <class T, class S>
constexpr Embedded<T, S> embed(S T::*member) {
  return {member};
}

namespace detail {
template <class X>
constexpr auto as_tuple(X x) {
  return std::tuple<X>{x};
}
template <class... X>
constexpr auto as_tuple(std::tuple<X...> x) {
  return x;
}
}  // namespace detail

// A record's table; each part is a field or a tuple of fields (a run shared by two records).
template <class T, class... Parts>
constexpr auto table(std::string_view name, strict::Form form, Parts... parts) {
  auto all = std::tuple_cat(detail::as_tuple(parts)...);
  return Table<T, decltype(all)>{name, form, all};
}

// A run of fields for a table, shared by records that hold the same members.
template <class... Parts>
constexpr auto run(Parts... parts) {
  return std::tuple_cat(detail::as_tuple(parts)...);
}

}  // namespace fields

template <class T>
concept Described = requires {
  describe(std::type_identity<T>{});
};

template <Described T>
constexpr auto fields_of() {
  return describe(std::type_identity<T>{});
}

template <Described T>
T read_fields(strict::Object& o);

namespace fields::detail {

template <class M>
struct is_optional : std::false_type {};
template <class X>
struct is_optional<std::optional<X>> : std::true_type {};
template <class M>
struct is_vector : std::false_type {};
template <class X>
struct is_vector<std::vector<X>> : std::true_type {};

// The value of one field, read as its member type asks.
template <class M>
M read_value(strict::Value& v) {
  if constexpr (std::is_same_v<M, std::string>) {
    return v.text();
  } else if constexpr (std::is_same_v<M, bool>) {
    return v.boolean();
  } else if constexpr (std::is_same_v<M, std::uint8_t>) {
    return v.u8();
  } else if constexpr (std::is_same_v<M, std::uint16_t>) {
    return v.u16();
  } else if constexpr (std::is_same_v<M, std::uint32_t>) {
    return v.u32();
  } else if constexpr (std::is_same_v<M, std::uint64_t>) {
    return v.u64();
  } else if constexpr (std::is_same_v<M, std::int64_t>) {
    return v.i64();
  } else if constexpr (std::is_same_v<M, double>) {
    return v.f64();
  } else if constexpr (std::is_same_v<M, JsonText>) {
    return v.any();
  } else if constexpr (std::is_same_v<M, std::vector<std::string>>) {
    return v.text_list();
  } else if constexpr (is_vector<M>::value) {
    return v.list([](strict::Value& e) { return read_value<typename M::value_type>(e); });
  } else if constexpr (is_optional<M>::value) {
    return v.optional([](strict::Value& e) { return read_value<typename M::value_type>(e); });
  } else {
    static_assert(Described<M>, "a field's type must be a JSON scalar, a list or a described record");
    constexpr auto t = fields_of<M>();
    return v.record(
        t.name, [](strict::Object& o) { return read_fields<M>(o); }, t.form);
  }
}

template <class T, class M, class D>
void read_field(strict::Object& o, T& out, const Field<T, M, D>& f) {
  auto read = [](strict::Value& v) { return read_value<M>(v); };
  switch (f.rule) {
    case Rule::Required:
      out.*f.member = o.field(f.key, read);
      break;
    case Rule::Optional:
      if constexpr (std::is_same_v<D, NoDefault>) {
        out.*f.member = o.field_or(f.key, M{}, read);
      } else {
        out.*f.member = o.field_or(f.key, M(f.dflt), read);
      }
      break;
    case Rule::Nullable:
      if constexpr (is_optional<M>::value) {
        out.*f.member = o.opt(f.key, [](strict::Value& v) { return read_value<typename M::value_type>(v); });
      }
      break;
    case Rule::NullableOptional:
      out.*f.member = o.field_or(f.key, M{}, read);  // read gives none for null
      break;
  }
}

template <class T, class S>
void read_field(strict::Object& o, T& out, const Embedded<T, S>& e);

template <class T, class Fields>
void read_all(strict::Object& o, T& out, const Fields& fields) {
  std::apply([&](const auto&... f) { (read_field(o, out, f), ...); }, fields);
}

template <class T, class S>
void read_field(strict::Object& o, T& out, const Embedded<T, S>& e) {
  static constexpr auto t = fields_of<S>();
  read_all(o, out.*e.member, t.fields);
}

template <class T, class M, class D>
void write_field(RecordWriter& w, const T& v, const Field<T, M, D>& f) {
  w.add(f.key, v.*f.member);
}

template <class T, class S>
void write_field(RecordWriter& w, const T& v, const Embedded<T, S>& e);

template <class T, class Fields>
void write_all(RecordWriter& w, const T& v, const Fields& fields) {
  std::apply([&](const auto&... f) { (write_field(w, v, f), ...); }, fields);
}

template <class T, class S>
void write_field(RecordWriter& w, const T& v, const Embedded<T, S>& e) {
  static constexpr auto t = fields_of<S>();
  write_all(w, v.*e.member, t.fields);
}

}  // namespace fields::detail

// The fields of a described record, in table order, from an object already opened: the
// table's form is not applied here, so read a whole record with record_reader<T>().
template <Described T>
T read_fields(strict::Object& o) {
  static constexpr auto t = fields_of<T>();
  T out{};
  fields::detail::read_all(o, out, t.fields);
  return out;
}

// A value reader of the record under its own name and form (for lists and envelopes).
template <Described T>
auto record_reader() {
  constexpr auto t = fields_of<T>();
  return strict::record(
      t.name, [](strict::Object& o) { return read_fields<T>(o); }, t.form);
}

// Adds a described record's fields, in table order, to a record being written.
template <Described T>
RecordWriter& write_fields(RecordWriter& w, const T& v) {
  static constexpr auto t = fields_of<T>();
  fields::detail::write_all(w, v, t.fields);
  return w;
}

// The writer json_value() and write_json() find for every described record.
template <Described T>
void write_record(RecordWriter& w, const T& v) {
  write_fields(w, v);
}

namespace fields {
// A described record as a tree, for callers that want one (a namespace of records brings it
// in with `using fields::to_json;`).
template <Described T>
nlohmann::ordered_json to_json(const T& v) {
  return json_value(v);
}
}  // namespace fields

}  // namespace tavro
