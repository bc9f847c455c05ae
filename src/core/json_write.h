#pragma once
// Writing JSON: records with their keys in declared order, dynamic values with their keys in
// byte order, and JSON text that never throws on bytes that are not UTF-8.
//
// A record is written through its field table (core/record_fields.h), which gives it a
// `write_record(RecordWriter&, const T&)` that json_value() and write_json() find:
//
//   json_text_of(view)   // {"name":"Box","host":"192.168.1.20","port":3000,...}, keys in table order
//
// A record whose shape depends on its value (one of two kinds) has a `to_json(const T&)` in
// its own namespace instead, which adds the kind and then write_fields() of the described part:
//
//   nlohmann::ordered_json to_json(const AuthOutcome& o) {
//     RecordWriter w;
//     if (o.kind == AuthOutcome::Kind::MfaRequired) return w.add("kind", "mfa_required")...take();
//     return write_fields(w.add("kind", "session"), o.session).take();
//   }
//
// json_value() builds the tree of any value; json_text_of() writes its text directly (lists
// element by element, records with write_record field by field, a record with to_json
// through its own small tree), byte for byte what json_text(json_value(v)) gives.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

namespace tavro {

// A value already written as compact JSON text, answered as it is (a pass-through answer
// written straight from the box's body, see strict::dynamic_text).
struct JsonText {
  std::string text;
};

// Compact JSON text; invalid UTF-8 (bytes from a box) is written as U+FFFD, never thrown.
std::string json_text(const nlohmann::json& v);
std::string json_text(const nlohmann::ordered_json& v);

class RecordWriter;

template <class T>
concept WrittenRecord = requires(RecordWriter& w, const T& v) {
  write_record(w, v);
};

// A value as JSON: texts, numbers and booleans as themselves; an empty optional as null;
// lists as arrays; a dynamic value with its keys in byte order; JSON text as the value it
// holds; a record through its to_json or write_record.
template <class T>
nlohmann::ordered_json json_value(const T& v);

// Where JSON text goes: appended to a string, or only counted (to size the string once).
class JsonOut {
 public:
  JsonOut() = default;  // counts
  explicit JsonOut(std::string& text) : text_(&text) {}
  void append(std::string_view s) {
    if (text_) {
      text_->append(s);
    } else {
      count_ += s.size();
    }
  }
  size_t count() const { return count_; }

 private:
  std::string* text_ = nullptr;
  size_t count_ = 0;
};

// Writes v's JSON text to out, the text json_text(json_value(v)) gives: JSON text as it is,
// lists element by element, records with write_record field by field, anything else (a text,
// a number, a dynamic value, a record with to_json) through its own small tree.
template <class T>
void write_json(JsonOut& out, const T& v);

// Builds one record's JSON object, keys in the order they are added: as a tree (take()) or,
// given a JsonOut, as text written as it goes (close() ends the object).
class RecordWriter {
 public:
  RecordWriter() = default;
  explicit RecordWriter(JsonOut& out) : out_(&out) { out.append("{"); }

  template <class T>
  RecordWriter& add(std::string_view key, const T& value) {
    if (!out_) {
      j_.push_back({std::string(key), json_value(value)});
      return *this;
    }
    if (!first_) out_->append(",");
    first_ = false;
    out_->append(json_text(nlohmann::ordered_json(std::string(key))));
    out_->append(":");
    write_json(*out_, value);
    return *this;
  }
  nlohmann::ordered_json take() { return std::move(j_); }
  void close() { out_->append("}"); }

 private:
  nlohmann::ordered_json j_ = nlohmann::ordered_json::object();
  JsonOut* out_ = nullptr;
  bool first_ = true;
};

namespace json_detail {
template <class T>
constexpr bool scalar = std::is_same_v<T, nlohmann::ordered_json> || std::is_same_v<T, nlohmann::json> ||
                        std::is_arithmetic_v<T> || std::is_convertible_v<const T&, std::string_view> ||
                        std::is_same_v<T, std::nullopt_t> || std::is_same_v<T, std::nullptr_t>;
template <class T>
concept optional_like = requires(const T& v) {
  v.has_value();
  *v;
};
template <class T>
concept list_like = requires(const T& v) {
  v.begin();
  v.end();
};
}  // namespace json_detail

template <class T>
nlohmann::ordered_json json_value(const T& v) {
  if constexpr (std::is_same_v<T, nlohmann::ordered_json>) {
    return v;
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    return nlohmann::ordered_json(v);  // a std::map underneath: keys come out in byte order
  } else if constexpr (std::is_same_v<T, JsonText>) {
    // Written by us in the order it keeps; text that is not JSON (none is) gives null.
    nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(v.text, nullptr, false);
    return parsed.is_discarded() ? nlohmann::ordered_json(nullptr) : parsed;
  } else if constexpr (std::is_same_v<T, bool> || std::is_arithmetic_v<T>) {
    return nlohmann::ordered_json(v);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return nlohmann::ordered_json(std::string(std::string_view(v)));
  } else if constexpr (std::is_same_v<T, std::nullopt_t> || std::is_same_v<T, std::nullptr_t>) {
    return nlohmann::ordered_json(nullptr);
  } else if constexpr (json_detail::optional_like<T>) {
    return v ? json_value(*v) : nlohmann::ordered_json(nullptr);
  } else if constexpr (json_detail::list_like<T>) {
    nlohmann::ordered_json a = nlohmann::ordered_json::array();
    for (const auto& x : v) a.push_back(json_value(x));
    return a;
  } else if constexpr (WrittenRecord<T>) {
    RecordWriter w;
    write_record(w, v);
    return w.take();
  } else {
    return to_json(v);
  }
}

template <class T>
void write_json(JsonOut& out, const T& v) {
  if constexpr (std::is_same_v<T, JsonText>) {
    out.append(v.text.empty() ? std::string_view("null") : std::string_view(v.text));  // empty: none written
  } else if constexpr (json_detail::scalar<T>) {
    out.append(json_text(json_value(v)));
  } else if constexpr (json_detail::optional_like<T>) {
    if (v) {
      write_json(out, *v);
    } else {
      out.append("null");
    }
  } else if constexpr (json_detail::list_like<T>) {
    out.append("[");
    bool first = true;
    for (const auto& x : v) {
      if (!first) out.append(",");
      first = false;
      write_json(out, x);
    }
    out.append("]");
  } else if constexpr (WrittenRecord<T>) {
    RecordWriter w(out);
    write_record(w, v);
    w.close();
  } else {
    out.append(json_text(to_json(v)));
  }
}

// The JSON text of v (see write_json), its string sized once: a count first, then the text,
// so that a large answer never holds a string grown to twice its size.
template <class T>
std::string json_text_of(const T& v) {
  JsonOut counted;
  write_json(counted, v);
  std::string text;
  text.reserve(counted.count());
  JsonOut out(text);
  write_json(out, v);
  return text;
}

}  // namespace tavro
