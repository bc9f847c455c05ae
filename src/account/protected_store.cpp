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

nlohmann::ordered_json to_json(const StoredValue& v) {
  return RecordWriter().add("value", v.value).add("persisted", v.persisted).take();
}

nlohmann::ordered_json to_json(const StoreOutcome& v) { return RecordWriter().add("persisted", v.persisted).take(); }

Result<StoredValue, CommandError> ProtectedStore::get(std::string_view key) {
  if (key != kPendingTokensKey) return err(unknown_key());
  std::lock_guard lock(mu_);
  if (memory_) return StoredValue{*memory_, false};
  auto raw = read_data_file(kProtectedStoreFile, kMaxFile);
  if (!raw) return err(unreadable(raw.error()));
  if (!*raw) return StoredValue{std::nullopt, true};
  if (!protector_) return err(unreadable("no keyring"));
  auto plain = protector_->unprotect(**raw);
  if (!plain) return err(unreadable(plain.error()));
  auto record = strict::parse_dynamic(*plain);
  if (!record || !record->is_object()) return err(unreadable("damaged record"));
  auto it = record->find(std::string(key));
  if (it == record->end() || it->is_null()) return StoredValue{std::nullopt, true};
  if (!it->is_string()) return err(unreadable("damaged record"));
  return StoredValue{it->get<std::string>(), true};
}

Result<StoreOutcome, CommandError> ProtectedStore::set(std::string_view key, std::optional<std::string> value) {
  if (key != kPendingTokensKey) return err(unknown_key());
  if (value && value->size() > kMaxProtectedValue) return err(CommandError::bad_request("Protected value too large"));
  std::lock_guard lock(mu_);
  if (!value) {
    // Removing needs no key: the file goes.
    auto removed = remove_data_file(kProtectedStoreFile);
    if (!removed) return err(unwritable(removed.error()));
    memory_.reset();
    return StoreOutcome{true};
  }
  nlohmann::json record = nlohmann::json::object();
  record[std::string(key)] = *value;
  auto sealed = protector_ ? protector_->protect(json_text(record)) : Result<std::string>(err("no keyring"));
  if (!sealed) {
    // No keyring: keep it for this run only. A sealed file of an earlier run stays as it is;
    // it cannot be read without the key and holds nothing in clear.
    memory_ = std::move(value);
    return StoreOutcome{false};
  }
  auto written = replace_data_file(kProtectedStoreFile, *sealed);
  if (!written) return err(unwritable(written.error()));
  memory_.reset();
  return StoreOutcome{true};
}

}  // namespace tavro::account
