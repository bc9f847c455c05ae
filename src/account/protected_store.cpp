#include "account/protected_store.h"

#include <fmt/format.h>

#include "core/data_dir.h"
#include "core/json_write.h"
#include "core/strict_json.h"

namespace tavro::account {
namespace {

// The sealed record holds one JSON object {key: value}; room for the value and its escaping.
constexpr std::size_t kMaxFile = 8 * kMaxProtectedValue;

CommandError unknown_key() { return CommandError::bad_request("Unknown protected storage key"); }
CommandError unreadable(std::string_view why) {
  return {"storage_error", fmt::format("Protected storage cannot be read: {}", why)};
}
CommandError unwritable(std::string_view why) {
  return {"storage_error", fmt::format("Protected storage cannot be written: {}", why)};
}

}  // namespace

Result<StoredValue, CommandError> ProtectedStore::get(std::string_view key) {
  if (key != kPendingTokensKey) return err(unknown_key());
  std::lock_guard lock(mu_);
  if (memory_) return StoredValue{*memory_, false};
  TAVRO_TRY(auto stored, read_file_locked());
  return StoredValue{std::move(stored), true};
}

Result<std::optional<std::string>, CommandError> ProtectedStore::read_file_locked() {
  auto raw = read_data_file(kProtectedStoreFile, kMaxFile);
  if (!raw) return err(unreadable(raw.error()));
  if (!*raw) return std::optional<std::string>();
  if (!protector_) return err(unreadable("no keyring"));
  auto plain = protector_->unprotect(**raw);
  if (!plain) return err(unreadable(plain.error()));
  auto record = strict::parse_dynamic(*plain);
  if (!record || !record->is_object()) return err(unreadable("damaged record"));
  auto it = record->find(std::string(kPendingTokensKey));
  if (it == record->end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return err(unreadable("damaged record"));
  return std::optional<std::string>(it->get<std::string>());
}

Result<StoreOutcome, CommandError> ProtectedStore::set(std::string_view key, std::optional<std::string> value) {
  if (key != kPendingTokensKey) return err(unknown_key());
  if (value && value->size() > kMaxProtectedValue) return err(CommandError::bad_request("Protected value too large"));
  std::lock_guard lock(mu_);
  // A file this run cannot read (no key in this session's keyring, tampered, sealed with
  // another key) may hold what an earlier run saved: it is neither removed nor replaced, and
  // the change lives in memory for this run.
  if (!read_file_locked()) {
    memory_ = std::move(value);
    return StoreOutcome{false};
  }
  if (!value) {
    auto removed = remove_data_file(kProtectedStoreFile);
    if (!removed) return err(unwritable(removed.error()));
    memory_.reset();
    return StoreOutcome{true};
  }
  nlohmann::json record = nlohmann::json::object();
  record[std::string(key)] = *value;
  auto sealed = protector_ ? protector_->protect(json_text(record)) : Result<std::string>(err("no keyring"));
  if (!sealed) {
    // No keyring: keep it for this run only; nothing reaches the disk in clear.
    memory_ = std::move(value);
    return StoreOutcome{false};
  }
  auto written = replace_data_file(kProtectedStoreFile, *sealed);
  if (!written) return err(unwritable(written.error()));
  memory_.reset();
  return StoreOutcome{true};
}

}  // namespace tavro::account
