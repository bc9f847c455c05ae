/*
 * Turns account answers from the box into view structs, and those structs back into ordered JSON.
 * The accessor a reader picks sets the rule for its key: the plain ones require it, the opt_ ones
 * yield an optional and the _or ones supply a default. On the way out, a RecordWriter gets the
 * keys in output order; to_json finishes the record with take(), while write_record fills a writer
 * passed in by its caller and leaves the finishing to that caller.
 */
#include "account/account_records.h"

#include "core/json_write.h"

namespace tavro::account {

using strict::Form;
using strict::Object;

MeView read_me(Object& o) {
  MeView v;
  v.id = o.text("id");
  v.email = o.text("email");
  v.name = o.opt_text("name");
  v.is_active = o.boolean("is_active");
  v.is_verified = o.boolean("is_verified");
  v.is_platform_admin = o.boolean("is_platform_admin");
  v.is_tavro_admin = o.boolean("is_tavro_admin");
  // Kept optional instead of defaulting to 0, so that having no custom limit stays distinct from a
  // limit of zero.
  v.custom_rate_limit_per_minute = o.opt_i64("custom_rate_limit_per_minute");
  v.created_at = o.text("created_at");
  v.last_login = o.opt_text("last_login");
  v.totp_enabled = o.boolean_or("totp_enabled", false);
  v.password_set_at = o.opt_text("password_set_at");
  v.must_set_password = o.boolean_or("must_set_password", false);
  return v;
}

namespace {

UsageDaily read_daily(Object& o) {
  // The values fill UsageDaily by position, so they must follow its member order. The four counts
  // share one type, so swapping two of them would still compile. The braces also guarantee that
  // the keys are read from left to right.
  return {o.text("date"), o.i64("requests"), o.i64("input_tokens"), o.i64("output_tokens"), o.i64("tokens")};
}

UsageModel read_model(Object& o) {
  return {o.text("model"), o.i64("requests"), o.i64("input_tokens"), o.i64("output_tokens"), o.i64("tokens")};
}

LeaderboardRow read_row(Object& o) {
  LeaderboardRow r;
  r.user_id = o.text("user_id");
  r.email = o.text("email");
  r.request_count = o.i64("request_count");
  // A row without the input and output split still decodes: with total_tokens 900 and neither key
  // present it holds 0, 0 and 900, so the split need not add up to the total.
  r.input_tokens = o.i64_or("input_tokens", 0);
  r.output_tokens = o.i64_or("output_tokens", 0);
  r.total_tokens = o.i64("total_tokens");
  r.is_you = o.boolean("is_you");
  return r;
}

}  // namespace

UsageView read_usage(Object& o) {
  UsageView v;
  v.range_days = o.i64("range_days");
  v.total_requests = o.i64("total_requests");
  v.total_tokens = o.i64("total_tokens");
  v.input_tokens = o.i64("input_tokens");
  v.output_tokens = o.i64("output_tokens");
  // The daily list must be present, whereas models may be missing and is then empty.
  v.daily = o.record_list("daily", "UsageDaily", read_daily, Form::ObjectOnly);
  v.models = o.record_list_or("models", "UsageModel", read_model, Form::ObjectOnly);
  return v;
}

LeaderboardView read_leaderboard(Object& o) {
  LeaderboardView v;
  v.range_days = o.i64("range_days");
  v.top_users = o.record_list("top_users", "LeaderboardRow", read_row, Form::ObjectOnly);
  return v;
}

ApiKeyView read_api_key(Object& o) {
  ApiKeyView v;
  v.id = o.text("id");
  v.user_id = o.text("user_id");
  v.name = o.text("name");
  v.prefix = o.text("prefix");
  v.is_active = o.boolean("is_active");
  v.created_at = o.text("created_at");
  v.expires_at = o.opt_text("expires_at");
  v.last_used_at = o.opt_text("last_used_at");
  return v;
}

CreatedApiKeyView read_created_api_key(Object& o) {
  CreatedApiKeyView v;
  // Reads from the same object, not a nested one: the answer carries full_api_key beside id,
  // user_id and the rest, and only the struct groups those under key.
  v.key = read_api_key(o);
  v.full_api_key = o.text("full_api_key");
  return v;
}

TotpEnrollment read_totp_enrollment(Object& o) { return {o.text("secret"), o.text("otpauth_uri")}; }

TotpConfirmResult read_totp_confirm(Object& o) { return {o.text_list("recovery_codes")}; }

nlohmann::ordered_json to_json(const MeView& v) {
  return RecordWriter()
      .add("id", v.id)
      .add("email", v.email)
      .add("name", v.name)
      .add("is_active", v.is_active)
      .add("is_verified", v.is_verified)
      .add("is_platform_admin", v.is_platform_admin)
      .add("is_tavro_admin", v.is_tavro_admin)
      .add("custom_rate_limit_per_minute", v.custom_rate_limit_per_minute)
      .add("created_at", v.created_at)
      .add("last_login", v.last_login)
      .add("totp_enabled", v.totp_enabled)
      .add("password_set_at", v.password_set_at)
      .add("must_set_password", v.must_set_password)
      .take();
}

namespace {

// A row of usage counts under its key: a day's date or a model's name.
template <class Row>
nlohmann::ordered_json usage_row_json(std::string_view key, const std::string& value, const Row& v) {
  // Relies only on the four count members that UsageDaily and UsageModel share. The key passed in
  // must be the one the matching reader asks for, "date" or "model".
  return RecordWriter()
      .add(key, value)
      .add("requests", v.requests)
      .add("input_tokens", v.input_tokens)
      .add("output_tokens", v.output_tokens)
      .add("tokens", v.tokens)
      .take();
}

}  // namespace

nlohmann::ordered_json to_json(const UsageDaily& v) { return usage_row_json("date", v.date, v); }

nlohmann::ordered_json to_json(const UsageModel& v) { return usage_row_json("model", v.model, v); }

void write_record(RecordWriter& w, const UsageView& v) {
  w.add("range_days", v.range_days)
      .add("total_requests", v.total_requests)
      .add("total_tokens", v.total_tokens)
      .add("input_tokens", v.input_tokens)
      .add("output_tokens", v.output_tokens)
      .add("daily", v.daily)
      .add("models", v.models);
}

nlohmann::ordered_json to_json(const LeaderboardRow& v) {
  return RecordWriter()
      .add("user_id", v.user_id)
      .add("email", v.email)
      .add("request_count", v.request_count)
      .add("input_tokens", v.input_tokens)
      .add("output_tokens", v.output_tokens)
      .add("total_tokens", v.total_tokens)
      .add("is_you", v.is_you)
      .take();
}

void write_record(RecordWriter& w, const LeaderboardView& v) {
  w.add("range_days", v.range_days).add("top_users", v.top_users);
}

namespace {
// Returns an unfinished writer, so that one to_json can finish it at once and the other can append
// full_api_key first. A field added here therefore appears in both records.
RecordWriter api_key_fields(const ApiKeyView& v) {
  RecordWriter w;
  w.add("id", v.id)
      .add("user_id", v.user_id)
      .add("name", v.name)
      .add("prefix", v.prefix)
      .add("is_active", v.is_active)
      .add("created_at", v.created_at)
      .add("expires_at", v.expires_at)
      .add("last_used_at", v.last_used_at);
  return w;
}
}  // namespace

nlohmann::ordered_json to_json(const ApiKeyView& v) { return api_key_fields(v).take(); }

nlohmann::ordered_json to_json(const CreatedApiKeyView& v) {
  // The full key goes last and at the top level, the same flat shape that read_created_api_key
  // reads.
  return api_key_fields(v.key).add("full_api_key", v.full_api_key).take();
}

nlohmann::ordered_json to_json(const TotpEnrollment& v) {
  return RecordWriter().add("secret", v.secret).add("otpauth_uri", v.otpauth_uri).take();
}

void write_record(RecordWriter& w, const TotpConfirmResult& v) { w.add("recovery_codes", v.recovery_codes); }

}  // namespace tavro::account
