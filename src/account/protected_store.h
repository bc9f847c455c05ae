#pragma once
// Protected per-user storage that the page reaches through two commands: one named value (the
// MCP credentials that wait for an administrator's approval) kept sealed by the same keyring
// key and AES-256-GCM format as session.json, in "protected-store.json" in the data directory.
//
// Without a keyring the value is kept in this process's memory only (answers say
// "persisted": false) and is gone when the application exits; it never reaches the disk in
// clear. A file this run cannot read (its key is not in this session's keyring, or it was
// tampered with) is left as it is: changes then live in memory too. Thread-safe: command
// bodies call it from the blocking pool.
//
//   ProtectedStore store(protector);
//   store.set("tavro.mcp.pending-personal-tokens", R"({"https://x/mcp":{"token":"t"}})");
//   store.get("tavro.mcp.pending-personal-tokens")  -> {"value": "{...}", "persisted": true}
#include <cstddef>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/command_error.h"
#include "core/record_fields.h"
#include "core/result.h"
#include "platform/data_protection.h"

namespace tavro::account {

// The one key the page may use.
inline constexpr std::string_view kPendingTokensKey = "tavro.mcp.pending-personal-tokens";
inline constexpr std::string_view kProtectedStoreFile = "protected-store.json";
// Longest value accepted (the page keeps a small map of credentials there).
inline constexpr std::size_t kMaxProtectedValue = std::size_t{1} << 20;

struct StoredValue {
  std::optional<std::string> value;  // null: nothing stored
  bool persisted = true;             // false: held in memory only, lost at exit
};
constexpr auto describe(std::type_identity<StoredValue>) {
  using namespace fields;
  return table<StoredValue>("StoredValue", strict::Form::ObjectOnly, nullable("value", &StoredValue::value),
                            required("persisted", &StoredValue::persisted));
}

struct StoreOutcome {
  bool persisted = true;
};
constexpr auto describe(std::type_identity<StoreOutcome>) {
  return fields::table<StoreOutcome>("StoreOutcome", strict::Form::ObjectOnly,
                                     fields::required("persisted", &StoreOutcome::persisted));
}
using fields::to_json;

class ProtectedStore {
 public:
  // `protector` null: no keyring at all (values stay in memory).
  explicit ProtectedStore(std::shared_ptr<platform::DataProtector> protector) : protector_(std::move(protector)) {}

  // Errors: "bad_request" "Unknown protected storage key"; "storage_error" "Protected storage
  // cannot be read: {reason}" (a damaged or tampered file, a missing keyring key).
  Result<StoredValue, CommandError> get(std::string_view key);
  // Replaces the value (null removes it); "persisted" false when the change could only be kept
  // in memory. Errors: the unknown key; "bad_request" "Protected value too large";
  // "storage_error" "Protected storage cannot be written: {reason}".
  Result<StoreOutcome, CommandError> set(std::string_view key, std::optional<std::string> value);

 private:
  // The value on disk (none: no file or no entry), or why it cannot be read. Needs mu_.
  Result<std::optional<std::string>, CommandError> read_file_locked();

  std::shared_ptr<platform::DataProtector> protector_;
  std::mutex mu_;
  // Set while a change could not be sealed or the file could not be read: it wins over the
  // file until a later set persists.
  std::optional<std::optional<std::string>> memory_;
};

}  // namespace tavro::account
