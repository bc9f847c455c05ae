#pragma once
// What a command answers the page: {ok:true, value} or {ok:false, error}, carried as JSON
// text so that records (fields in their declared order) and dynamic values (keys in byte
// order) are both written exactly once, on the thread that produced them.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/command_error.h"
#include "core/json_write.h"
#include "core/result.h"

namespace tavro::ipc {

// JSON text of a value; invalid UTF-8 from a box is replaced, never thrown.
inline std::string to_json_text(const nlohmann::json& v) { return json_text(v); }
inline std::string to_json_text(const nlohmann::ordered_json& v) { return json_text(v); }

struct Reply {
  bool ok = true;
  std::string json = "null";  // the value when ok, else the error (an object or a string)

  static Reply null() { return {}; }
  static Reply value(const nlohmann::json& v) { return {true, to_json_text(v)}; }
  static Reply record(const nlohmann::ordered_json& v) { return {true, to_json_text(v)}; }
  static Reply error(const CommandError& e) { return {false, to_json_text(e.to_json())}; }
  // A refusal of the IPC layer or the hotkey facility: a plain JSON string, not a CommandError.
  static Reply refusal(std::string_view text) { return {false, to_json_text(nlohmann::json(std::string(text)))}; }

  // Result<void> answers null; Result<T> answers to_json(T) for a T with a record writer.
  static Reply from(const Result<void, CommandError>& r) { return r ? null() : error(r.error()); }
  template <class T>
  static Reply from(const Result<T, CommandError>& r) {
    if (!r) return error(r.error());
    return Reply{true, to_json_text(encode(r.value()))};
  }

  // Plain values as themselves; lists and optionals of records through their writers
  // (a record type T has `nlohmann::ordered_json to_json(const T&)` in its namespace).
  template <class T>
  static nlohmann::ordered_json encode(const T& v) {
    return json_value(v);
  }
};

}  // namespace tavro::ipc
