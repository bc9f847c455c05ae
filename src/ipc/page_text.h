#pragma once
// Text from the page may hold lone UTF-16 surrogates (a chat text cut in the middle of an
// emoji), which UTF-8 and the strict reader have no place for. A page message carries one as
// a JSON escape (\ud83d, the form JSON.stringify writes). JavaScriptCore here does not hand
// over a lone surrogate's own three bytes: its conversion of a text to UTF-8 stops at one, so
// the bridge reads such a text through its JSON literal. The three-byte form (ED A0..BF
// 80..BF) is mended all the same, for an engine that writes it:
//
//   replace_lone_surrogates(R"({"t":"hi \ud83d"})")   // {"t":"hi \ufffd"}
//   replace_lone_surrogates("{\"t\":\"\xed\xa0\xbd\"}")  // {"t":"<EF BF BD>"}
//   replace_lone_surrogates(R"({"t":"\ud83d\ude00"})")  // nullopt: a pair is one character
//
// Box answers keep the strict rule; only page messages go through this.
#include <optional>
#include <string>
#include <string_view>

namespace tavro::ipc {

// The message with each lone surrogate replaced by U+FFFD, as the browser's TextEncoder
// replaces it (an escaped one by the escape \ufffd); two surrogates written in three bytes
// each that make a pair become that character. nullopt when there is nothing to replace.
std::optional<std::string> replace_lone_surrogates(std::string_view message);

}  // namespace tavro::ipc
