#pragma once
// Bodies of the account commands: profile, usage, leaderboard, API keys and authenticator
// enrolment. Each makes one box call with the session's token and answers a record or a
// CommandError; argument decoding and the pool belong to the command table
// (ipc/commands_account.cpp). Secrets in answers (a new key, enrolment material) pass through
// once and are neither kept nor logged.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "account/account_records.h"
#include "box/box_store.h"
#include "core/command_error.h"
#include "core/result.h"

namespace tavro::account {

Result<MeView, CommandError> get_me(box::BoxStore& store);
// `days` given: the query pair days=N; absent: no query string.
Result<UsageView, CommandError> get_usage(box::BoxStore& store, std::optional<std::uint32_t> days);
Result<LeaderboardView, CommandError> get_leaderboard(box::BoxStore& store, std::optional<std::uint32_t> days);

Result<std::vector<ApiKeyView>, CommandError> list_api_keys(box::BoxStore& store);
Result<CreatedApiKeyView, CommandError> create_api_key(box::BoxStore& store, const std::string& name,
                                                       const std::optional<std::string>& expires_at);
Result<void, CommandError> revoke_api_key(box::BoxStore& store, const std::string& key_id);

// The two enrolment answers are bare records; a 2xx that is not the record fails with
// "Failed to parse response: " and the reader's positioned text.
Result<TotpEnrollment, CommandError> totp_enroll(box::BoxStore& store);
Result<TotpConfirmResult, CommandError> totp_confirm(box::BoxStore& store, const std::string& code);

// Request bodies, keys in byte order: {"expires_at"?, "name"} and {"code"}.
std::string create_api_key_body(const std::string& name, const std::optional<std::string>& expires_at);
std::string totp_confirm_body(const std::string& code);

}  // namespace tavro::account
