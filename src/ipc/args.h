#pragma once
// Decoding of a command's argument object. Keys are the camelCase parameter names; an
// absent optional argument and a null one are the same; keys the command does not declare
// are ignored. A failure throws ArgRefusal, which the dispatcher answers as the plain text
// "invalid args `{key}` for command `{cmd}`: {reason}" before the body runs.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ipc/byte_args.h"
#include "ipc/channel.h"
#include "ipc/invocation.h"

namespace tavro::ipc {

struct ArgRefusal {
  std::string text;
};

class ArgReader {
 public:
  // `lifted`: byte arrays taken out of the message before parsing (byte_args.h); their keys
  // read exactly as if the arrays were still in `args`.
  ArgReader(std::string_view command, const nlohmann::json& args, const ChannelFactory* channels = nullptr,
            ByteArgs* lifted = nullptr);

  std::string text(std::string_view key) const;
  std::optional<std::string> opt_text(std::string_view key) const;
  bool boolean(std::string_view key) const;
  std::optional<bool> opt_bool(std::string_view key) const;
  std::uint16_t u16(std::string_view key) const;
  std::optional<std::uint16_t> opt_u16(std::string_view key) const;
  std::optional<std::uint32_t> opt_u32(std::string_view key) const;
  std::optional<std::uint64_t> opt_u64(std::string_view key) const;
  std::int64_t i64(std::string_view key) const;
  std::optional<std::int64_t> opt_i64(std::string_view key) const;
  std::optional<std::vector<std::string>> opt_text_list(std::string_view key) const;
  std::vector<std::string> text_list(std::string_view key) const;
  // An array of integers 0..255.
  std::vector<std::uint8_t> bytes(std::string_view key) const;
  // The same, as a byte string (a lifted array is handed over without a copy).
  std::string byte_string(std::string_view key) const;
  // Any JSON value, null included; refused only when absent.
  nlohmann::json value(std::string_view key) const;
  // A JSON object whose member values are texts.
  std::optional<std::vector<std::pair<std::string, std::string>>> opt_text_map(std::string_view key) const;
  // The raw value of a present, non-null key (for records a command decodes itself),
  // refused when absent or null.
  const nlohmann::json& required(std::string_view key) const;
  // `{"__channel": N}` turned into the page's channel.
  ChannelPtr channel(std::string_view key) const;

  // Throws the refusal for `key` with a decoder's description of the mismatch.
  [[noreturn]] void refuse(std::string_view key, std::string_view reason) const;

  std::string_view command() const { return command_; }

 private:
  const nlohmann::json* find(std::string_view key) const;  // nullptr when absent or null
  // Refused when absent, or when null with "invalid type: null, expected {expected}".
  const nlohmann::json& need(std::string_view key, std::string_view expected) const;

  // A lifted array as a JSON value, for readers other than bytes (built only then).
  const nlohmann::json* lifted_value(std::string_view key) const;

  std::string command_;
  const nlohmann::json& args_;
  const ChannelFactory* channels_;
  ByteArgs* lifted_;
  mutable std::map<std::string, nlohmann::json, std::less<>> materialized_;
};

}  // namespace tavro::ipc
