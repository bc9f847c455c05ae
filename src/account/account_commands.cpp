/*
 * Turns each account operation into one HTTP call through the box store and decodes the answer
 * into a typed record or a CommandError. Most calls go through box_call with a reader for a
 * record, or a list of records, under the answer's data. The two enrolment calls go through
 * bare_record_call instead, which decodes the whole body as the record. No state is kept here
 * between calls; the caller's store is handed on to each request.
 */
#include "account/account_commands.h"

#include <nlohmann/json.hpp>

#include "box/box_http.h"
#include "core/json_write.h"
#include "core/text.h"

namespace tavro::account {

using box::BoxCall;

namespace {

// An absent value gives an empty query, while 0 is still sent: 7 becomes days=7 and 0 becomes
// days=0.
http::Headers days_query(std::optional<std::uint32_t> days) {
  if (!days) return {};
  return {{"days", std::to_string(*days)}};
}

// The enrolment calls: a 2xx body that cannot be read counts as empty, and a decoding
// failure keeps the reader's positioned text.
template <Described T>
Result<T, CommandError> bare_record_call(box::BoxStore& store, const BoxCall& call) {
  // A failed send returns here with its own error, so only an answered call reaches the decoder.
  TAVRO_TRY(auto response, box::box_send(store, call));
  auto body = response.body();
  // The read error itself is dropped; the decoder judges the empty text instead.
  const std::string text = body ? std::move(body).value() : std::string();
  auto value = strict::decode_value(text, record_reader<T>());
  if (!value) return err(box::parse_failure(value.error()));
  return std::move(value).value();
}

}  // namespace

Result<MeView, CommandError> get_me(box::BoxStore& store) {
  return box::box_call<MeView>(store, {.method = "GET", .path = "/v1/me"}, box::data_record<MeView>());
}

Result<UsageView, CommandError> get_usage(box::BoxStore& store, std::optional<std::uint32_t> days) {
  return box::box_call<UsageView>(store, {.method = "GET", .path = "/v1/me/usage", .query = days_query(days)},
                                  box::data_record<UsageView>());
}

Result<LeaderboardView, CommandError> get_leaderboard(box::BoxStore& store, std::optional<std::uint32_t> days) {
  return box::box_call<LeaderboardView>(store,
                                        {.method = "GET", .path = "/v1/me/leaderboard", .query = days_query(days)},
                                        box::data_record<LeaderboardView>());
}

Result<std::vector<ApiKeyView>, CommandError> list_api_keys(box::BoxStore& store) {
  return box::box_call<std::vector<ApiKeyView>>(store, {.method = "GET", .path = "/v1/me/api-keys"},
                                                box::data_record_list<ApiKeyView>());
}

std::string create_api_key_body(const std::string& name, const std::optional<std::string>& expires_at) {
  nlohmann::json body = {{"name", name}};
  // Without an expiry the key is left out, not sent as null. The JSON object sorts its keys, so
  // expires_at precedes name although it is added later.
  if (expires_at) body["expires_at"] = *expires_at;
  return json_text(body);
}

Result<CreatedApiKeyView, CommandError> create_api_key(box::BoxStore& store, const std::string& name,
                                                       const std::optional<std::string>& expires_at) {
  return box::box_call<CreatedApiKeyView>(
      store, {.method = "POST", .path = "/v1/me/api-keys", .json = create_api_key_body(name, expires_at)},
      box::data_record<CreatedApiKeyView>());
}

Result<void, CommandError> revoke_api_key(box::BoxStore& store, const std::string& key_id) {
  // The id becomes part of the path, so it is encoded: a raw "/" or "?" in it would change which
  // resource is addressed.
  return box::box_call_no_content(store,
                                  {.method = "DELETE", .path = "/v1/me/api-keys/" + encode_path_segment(key_id)});
}

Result<TotpEnrollment, CommandError> totp_enroll(box::BoxStore& store) {
  // No body at all: no Content-Type either.
  return bare_record_call<TotpEnrollment>(store, {.method = "POST", .path = "/v1/me/totp/enroll"});
}

// The double braces make an object; single ones would make the array ["code", code]. The code
// stays a string, so "012345" keeps its leading zero.
std::string totp_confirm_body(const std::string& code) { return json_text(nlohmann::json{{"code", code}}); }

Result<TotpConfirmResult, CommandError> totp_confirm(box::BoxStore& store, const std::string& code) {
  return bare_record_call<TotpConfirmResult>(
      store, {.method = "POST", .path = "/v1/me/totp/confirm", .json = totp_confirm_body(code)});
}

}  // namespace tavro::account
