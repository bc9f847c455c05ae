#pragma once
// What a command answers the page: {ok:true, value} or {ok:false, error}, carried as JSON
// text so that records (fields in their declared order) and dynamic values (keys in byte
// order) are both written exactly once, on the thread that produced them.
//
// The one way to answer: a handler returns Reply::from(result) for a Result, or
// Reply::value(v) for a plain value. A value is written by json_text_of(): a record through
// its to_json or write_record, an empty optional as null, lists as arrays written element by
// element, dynamic values with sorted keys.
// Commands without a value return Result<void, CommandError>, which answers null.
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/command_error.h"
#include "core/json_write.h"
#include "core/result.h"

namespace tavro::ipc {

struct Reply {
  bool ok = true;
  std::string json = "null";  // the value when ok, else the error (an object or a string)

  static Reply null() { return {}; }
  template <class T>
  static Reply value(const T& v) {
    return {true, json_text_of(v)};
  }
  // A value already written (pass-through answers): taken as it is.
  static Reply value(JsonText v) { return {true, std::move(v.text)}; }
  static Reply error(const CommandError& e) { return {false, json_text(e.to_json())}; }
  // A refusal of the IPC layer or the hotkey facility: a plain JSON string, not a CommandError.
  static Reply refusal(std::string_view text) { return {false, json_text(nlohmann::json(std::string(text)))}; }

  static Reply from(const Result<void, CommandError>& r) { return r ? null() : error(r.error()); }
  template <class T>
  static Reply from(const Result<T, CommandError>& r) {
    return r ? value(r.value()) : error(r.error());
  }
  static Reply from(Result<JsonText, CommandError>&& r) { return r ? value(std::move(r).value()) : error(r.error()); }

  // The text the page receives and parses: {"ok":true,"value":...} or {"ok":false,"error":...}.
  // Sized once: a page's answer is as large as the box's body.
  std::string envelope() const {
    const std::string_view head = ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)";
    std::string out;
    out.reserve(head.size() + json.size() + 1);
    out.append(head).append(json).append("}");
    return out;
  }
};

}  // namespace tavro::ipc
