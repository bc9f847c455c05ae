// The account family: profile, usage, leaderboard, API keys, the timed clipboard copy, the
// authenticator enrolment, and the protected store that the interface keeps pending MCP
// credentials in.
#include "account/account_commands.h"
#include "account/clipboard_copy.h"
#include "account/protected_store.h"
#include "ipc/command_table.h"

namespace tavro::ipc {

void register_account_commands(CommandTable& table) {
  // Async runs the box call on the blocking pool; as Sync it would hold the UI thread until the
  // call returned.
  table.add("account_get_me", Mode::Async, {},
            [](const ArgReader&, AppContext& c) { return Reply::from(account::get_me(*c.box)); });
  // An absent or null "days" reaches get_usage as nullopt, so no default is chosen here.
  // {"days":7} gives 7, while {"days":-1} is refused before the body runs.
  table.add("account_get_usage", Mode::Async, {{"days", ArgKind::OptU32}}, [](const ArgReader& a, AppContext& c) {
    auto days = a.opt_u32("days");
    return Reply::from(account::get_usage(*c.box, days));
  });
  table.add("account_get_leaderboard", Mode::Async, {{"days", ArgKind::OptU32}}, [](const ArgReader& a, AppContext& c) {
    auto days = a.opt_u32("days");
    return Reply::from(account::get_leaderboard(*c.box, days));
  });
  table.add("account_list_api_keys", Mode::Async, {},
            [](const ArgReader&, AppContext& c) { return Reply::from(account::list_api_keys(*c.box)); });
  // The keys and kinds declared here must match the reads in the body, or ArgReader throws
  // std::logic_error. They are checked in this order, so when both are bad the refusal names
  // "name".
  table.add("account_create_api_key", Mode::Async, {{"name", ArgKind::Text}, {"expiresAt", ArgKind::OptText}},
            [](const ArgReader& a, AppContext& c) {
              std::string name = a.text("name");
              // The expiry is passed on as text; its format is not checked at this level.
              auto expires_at = a.opt_text("expiresAt");
              return Reply::from(account::create_api_key(*c.box, name, expires_at));
            });
  table.add("account_revoke_api_key", Mode::Async, {{"keyId", ArgKind::Text}}, [](const ArgReader& a, AppContext& c) {
    std::string key_id = a.text("keyId");
    return Reply::from(account::revoke_api_key(*c.box, key_id));
  });
  table.add("copy_api_key_30s", Mode::Sync, {{"value", ArgKind::Text}}, [](const ArgReader& a, AppContext& c) {
    std::string value = a.text("value");
    // A null clipboard has to be answered before the dereference below. The argument was already
    // checked by then, so a missing "value" gives the refusal and not this error.
    if (!c.clipboard)
      return Reply::error(
          CommandError::upstream(std::string("Clipboard write failed: ") + std::string(account::kClipboardPlaceText)));
    return Reply::from(account::copy_with_timed_clear(*c.clipboard, value));
  });
  table.add("totp_enroll", Mode::Async, {},
            [](const ArgReader&, AppContext& c) { return Reply::from(account::totp_enroll(*c.box)); });
  // The code is text, so leading zeros survive: "012345" arrives whole, while the JSON number
  // 12345 is refused.
  table.add("totp_confirm", Mode::Async, {{"code", ArgKind::Text}}, [](const ArgReader& a, AppContext& c) {
    std::string code = a.text("code");
    return Reply::from(account::totp_confirm(*c.box, code));
  });

  // Not box calls: the sealed store of the data directory (the keyring may be slow to answer).
  table.add("protected_store_get", Mode::Async, {{"key", ArgKind::Text}}, [](const ArgReader& a, AppContext& c) {
    std::string key = a.text("key");
    // The store is optional in the context, and its absence becomes an ordinary error reply
    // instead of a null dereference.
    if (!c.protected_store) return Reply::error({"storage_error", "Protected storage is not available"});
    return Reply::from(c.protected_store->get(key));
  });
  table.add("protected_store_set", Mode::Async, {{"key", ArgKind::Text}, {"value", ArgKind::OptText}},
            [](const ArgReader& a, AppContext& c) {
              std::string key = a.text("key");
              // Absent and null both become nullopt, whereas "" is a given, empty text; set
              // receives that difference and decides what each means.
              auto value = a.opt_text("value");
              if (!c.protected_store) return Reply::error({"storage_error", "Protected storage is not available"});
              return Reply::from(c.protected_store->set(key, std::move(value)));
            });
}

}  // namespace tavro::ipc
