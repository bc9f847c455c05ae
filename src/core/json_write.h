#pragma once
// Writing JSON: records with their keys in declared order, dynamic values with their keys in
// byte order, and JSON text that never throws on bytes that are not UTF-8.
//
//   nlohmann::ordered_json to_json(const BoxView& v) {
//     return RecordWriter().add("name", v.name).add("host", v.host).add("port", v.port).take();
//   }
//
// A record type owns one such `to_json(const T&)` in its own namespace; json_value() finds it.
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

// A value as JSON: texts, numbers and booleans as themselves; an empty optional as null;
// lists as arrays; a dynamic value with its keys in byte order; JSON text as the value it
// holds; a record through its to_json.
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
  } else if constexpr (requires {
                         v.has_value();
                         *v;
                       }) {
    return v ? json_value(*v) : nlohmann::ordered_json(nullptr);
  } else if constexpr (requires {
                         v.begin();
                         v.end();
                       }) {
    nlohmann::ordered_json a = nlohmann::ordered_json::array();
    for (const auto& x : v) a.push_back(json_value(x));
    return a;
  } else {
    return to_json(v);
  }
}

// Builds one record's JSON object, keys in the order they are added.
class RecordWriter {
 public:
  template <class T>
  RecordWriter& add(std::string_view key, const T& value) {
    j_.push_back({std::string(key), json_value(value)});
    return *this;
  }
  nlohmann::ordered_json take() { return std::move(j_); }

 private:
  nlohmann::ordered_json j_ = nlohmann::ordered_json::object();
};

}  // namespace tavro
