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

// The kinds of argument a command declares, with the JSON each accepts (optional kinds: an
// absent key and null mean "not given").
enum class ArgKind {
  Text,  // a string
  OptText,
  Bool,  // true or false
  OptBool,
  U16,  // an integer 0..65535
  OptU16,
  OptU32,
  OptU64,
  I64,
  OptI64,
  OptI32,
  TextList,  // an array of strings
  OptTextList,
  Bytes,        // an array of integers 0..255
  OptTextMap,   // an object whose member values are strings
  Value,        // any JSON value, null included; refused only when absent
  TextRecords,  // an array of objects, each with the text fields `fields` names
  Channel,      // {"__channel": N}
};

// One declared argument: its camelCase key and kind; `fields` only for TextRecords.
struct ArgDecl {
  std::string_view key;
  ArgKind kind;
  std::vector<std::string_view> fields = {};
};

// A command's arguments in the order it decodes them. The dispatcher checks them all, in
// this order, before the body runs; the body may read only what is declared here.
using ArgDecls = std::vector<ArgDecl>;

std::string_view kind_name(ArgKind kind);

class ArgReader {
 public:
  // `lifted`: byte arrays taken out of the message before parsing (byte_args.h); their keys
  // read exactly as if the arrays were still in `args`.
  // `declared`: when given, every read must match one of them (a body that reads anything
  // else is a programming fault: std::logic_error).
  ArgReader(std::string_view command, const nlohmann::json& args, const ChannelFactory* channels = nullptr,
            ByteArgs* lifted = nullptr, const ArgDecls* declared = nullptr);

  // Decodes every declared argument in order, discarding the values: the first that fails
  // throws its refusal. Byte arrays and channels are checked without being taken.
  void check_declared() const;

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
  std::optional<std::int32_t> opt_i32(std::string_view key) const;
  std::optional<std::vector<std::string>> opt_text_list(std::string_view key) const;
  std::vector<std::string> text_list(std::string_view key) const;
  // An array of integers 0..255.
  std::vector<std::uint8_t> bytes(std::string_view key) const;
  // The same, as a byte string (a lifted array is handed over without a copy).
  std::string byte_string(std::string_view key) const;
  // Any JSON value, null included; refused only when absent.
  nlohmann::json value(std::string_view key) const;
  // An array of objects; each gives the texts of `fields`, in that order.
  std::vector<std::vector<std::string>> text_records(std::string_view key) const;
  // A JSON object whose member values are texts.
  std::optional<std::vector<std::pair<std::string, std::string>>> opt_text_map(std::string_view key) const;
  // `{"__channel": N}` turned into the page's channel.
  ChannelPtr channel(std::string_view key) const;

  // Throws the refusal for `key` with a decoder's description of the mismatch.
  [[noreturn]] void refuse(std::string_view key, std::string_view reason) const;

  std::string_view command() const { return command_; }

 private:
  // The declaration of `key`, which must be of `kind` (no declarations: nothing is checked).
  const ArgDecl* declared(std::string_view key, ArgKind kind) const;
  void check(const ArgDecl& d) const;

  const nlohmann::json* find(std::string_view key) const;  // nullptr when absent or null
  // Refused when absent, or when null with "invalid type: null, expected {expected}".
  const nlohmann::json& need(std::string_view key, std::string_view expected) const;

  // A lifted array as a JSON value, for readers other than bytes (built only then).
  const nlohmann::json* lifted_value(std::string_view key) const;

  std::string command_;
  const nlohmann::json& args_;
  const ChannelFactory* channels_;
  ByteArgs* lifted_;
  const ArgDecls* declared_;
  mutable std::map<std::string, nlohmann::json, std::less<>> materialized_;
};

}  // namespace tavro::ipc
