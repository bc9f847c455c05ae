// The account family: profile, usage, leaderboard, API keys, the timed clipboard copy, the
// authenticator enrolment, and the protected store that the interface keeps pending MCP
// credentials in.
#include "account/account_commands.h"
#include "account/clipboard_copy.h"
#include "account/protected_store.h"
#include "ipc/command_table.h"

namespace tavro::ipc {

void register_account_commands(CommandTable& table) {
  table.add("account_get_me", Mode::Async, [](const ArgReader&, AppContext&) {
    return Reply::from(account::get_me());
  });
  table.add("account_get_usage", Mode::Async, [](const ArgReader& a, AppContext&) {
    auto days = a.opt_u32("days");
    return Reply::from(account::get_usage(days));
  });
  table.add("account_get_leaderboard", Mode::Async, [](const ArgReader& a, AppContext&) {
    auto days = a.opt_u32("days");
    return Reply::from(account::get_leaderboard(days));
  });
  table.add("account_list_api_keys", Mode::Async, [](const ArgReader&, AppContext&) {
    return Reply::from(account::list_api_keys());
  });
  table.add("account_create_api_key", Mode::Async, [](const ArgReader& a, AppContext&) {
    std::string name = a.text("name");
    auto expires_at = a.opt_text("expiresAt");
    return Reply::from(account::create_api_key(name, expires_at));
  });
  table.add("account_revoke_api_key", Mode::Async, [](const ArgReader& a, AppContext&) {
    std::string key_id = a.text("keyId");
    return Reply::from(account::revoke_api_key(key_id));
  });
  table.add("copy_api_key_30s", Mode::Sync, [](const ArgReader& a, AppContext& ctx) {
    std::string value = a.text("value");
    if (!ctx.clipboard)
      return Reply::error(CommandError::upstream(std::string("Clipboard write failed: ") +
                                                 std::string(account::kClipboardPlaceText)));
    return Reply::from(account::copy_with_timed_clear(*ctx.clipboard, value));
  });
  table.add("totp_enroll", Mode::Async, [](const ArgReader&, AppContext&) {
    return Reply::from(account::totp_enroll());
  });
  table.add("totp_confirm", Mode::Async, [](const ArgReader& a, AppContext&) {
    std::string code = a.text("code");
    return Reply::from(account::totp_confirm(code));
  });

  // Not box calls: the sealed store of the data directory (the keyring may be slow to answer).
  table.add("protected_store_get", Mode::Async, [](const ArgReader& a, AppContext& ctx) {
    std::string key = a.text("key");
    if (!ctx.protected_store) return Reply::error({"storage_error", "Protected storage is not available"});
    return Reply::from(ctx.protected_store->get(key));
  });
  table.add("protected_store_set", Mode::Async, [](const ArgReader& a, AppContext& ctx) {
    std::string key = a.text("key");
    auto value = a.opt_text("value");
    if (!ctx.protected_store) return Reply::error({"storage_error", "Protected storage is not available"});
    return Reply::from(ctx.protected_store->set(key, std::move(value)));
  });
}

}  // namespace tavro::ipc
