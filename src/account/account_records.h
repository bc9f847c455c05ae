#pragma once
// The account records read from the box (profile, usage, leaderboard, API keys, authenticator
// enrolment) and written back to the interface with every key, in the order declared here.
//
// Reading is strict: a record is a JSON object; unknown keys are skipped; a listed key given
// twice, a required key absent or null, a defaulted key present but null, or an integer with a
// fraction, an exponent or beyond int64 makes the whole answer undecodable.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/record_fields.h"

namespace tavro::account {

struct MeView {
  std::string id;
  std::string email;
  std::optional<std::string> name;
  bool is_active = false;
  bool is_verified = false;
  bool is_platform_admin = false;
  bool is_tavro_admin = false;
  std::optional<std::int64_t> custom_rate_limit_per_minute;
  std::string created_at;
  std::optional<std::string> last_login;
  bool totp_enabled = false;  // absent: false
  std::optional<std::string> password_set_at;
  bool must_set_password = false;  // absent: false
};

struct UsageDaily {
  std::string date;
  std::int64_t requests = 0;
  std::int64_t input_tokens = 0;
  std::int64_t output_tokens = 0;
  std::int64_t tokens = 0;
};

struct UsageModel {
  std::string model;
  std::int64_t requests = 0;
  std::int64_t input_tokens = 0;
  std::int64_t output_tokens = 0;
  std::int64_t tokens = 0;
};

struct UsageView {
  std::int64_t range_days = 0;
  std::int64_t total_requests = 0;
  std::int64_t total_tokens = 0;
  std::int64_t input_tokens = 0;
  std::int64_t output_tokens = 0;
  std::vector<UsageDaily> daily;
  std::vector<UsageModel> models;  // absent: empty
};

struct LeaderboardRow {
  std::string user_id;
  std::string email;
  std::int64_t request_count = 0;
  std::int64_t input_tokens = 0;   // absent: 0
  std::int64_t output_tokens = 0;  // absent: 0
  std::int64_t total_tokens = 0;
  bool is_you = false;
};

struct LeaderboardView {
  std::int64_t range_days = 0;
  std::vector<LeaderboardRow> top_users;
};

struct ApiKeyView {
  std::string id;
  std::string user_id;
  std::string name;
  std::string prefix;
  bool is_active = false;
  std::string created_at;
  std::optional<std::string> expires_at;
  std::optional<std::string> last_used_at;
};

// The answer to a creation: the listed fields and, once, the whole key. Never logged or kept.
struct CreatedApiKeyView {
  ApiKeyView key;
  std::string full_api_key;
};

// Enrolment secrets: handed to the interface unchanged, never written anywhere.
struct TotpEnrollment {
  std::string secret;
  std::string otpauth_uri;
};

struct TotpConfirmResult {
  std::vector<std::string> recovery_codes;
};

// The field tables: key order, rules and defaults of each record, for its reader and writer.
using fields::to_json;

constexpr auto describe(std::type_identity<MeView>) {
  using namespace fields;
  using V = MeView;
  return table<V>("MeView", strict::Form::ObjectOnly, required("id", &V::id), required("email", &V::email),
                  nullable("name", &V::name), required("is_active", &V::is_active),
                  required("is_verified", &V::is_verified), required("is_platform_admin", &V::is_platform_admin),
                  required("is_tavro_admin", &V::is_tavro_admin),
                  nullable("custom_rate_limit_per_minute", &V::custom_rate_limit_per_minute),
                  required("created_at", &V::created_at), nullable("last_login", &V::last_login),
                  optional("totp_enabled", &V::totp_enabled), nullable("password_set_at", &V::password_set_at),
                  optional("must_set_password", &V::must_set_password));
}

// A row of usage counts under its key: a day's date or a model's name.
template <class V, class Key>
constexpr auto usage_counts(std::string_view key, Key V::*member) {
  using namespace fields;
  return run(required(key, member), required("requests", &V::requests), required("input_tokens", &V::input_tokens),
             required("output_tokens", &V::output_tokens), required("tokens", &V::tokens));
}

constexpr auto describe(std::type_identity<UsageDaily>) {
  using namespace fields;
  return table<UsageDaily>("UsageDaily", strict::Form::ObjectOnly, usage_counts("date", &UsageDaily::date));
}

constexpr auto describe(std::type_identity<UsageModel>) {
  using namespace fields;
  return table<UsageModel>("UsageModel", strict::Form::ObjectOnly, usage_counts("model", &UsageModel::model));
}

constexpr auto describe(std::type_identity<UsageView>) {
  using namespace fields;
  using V = UsageView;
  return table<V>("UsageView", strict::Form::ObjectOnly, required("range_days", &V::range_days),
                  required("total_requests", &V::total_requests), required("total_tokens", &V::total_tokens),
                  required("input_tokens", &V::input_tokens), required("output_tokens", &V::output_tokens),
                  required("daily", &V::daily), optional("models", &V::models));
}

constexpr auto describe(std::type_identity<LeaderboardRow>) {
  using namespace fields;
  using V = LeaderboardRow;
  return table<V>("LeaderboardRow", strict::Form::ObjectOnly, required("user_id", &V::user_id),
                  required("email", &V::email), required("request_count", &V::request_count),
                  optional("input_tokens", &V::input_tokens), optional("output_tokens", &V::output_tokens),
                  required("total_tokens", &V::total_tokens), required("is_you", &V::is_you));
}

constexpr auto describe(std::type_identity<LeaderboardView>) {
  using namespace fields;
  using V = LeaderboardView;
  return table<V>("LeaderboardView", strict::Form::ObjectOnly, required("range_days", &V::range_days),
                  required("top_users", &V::top_users));
}

constexpr auto describe(std::type_identity<ApiKeyView>) {
  using namespace fields;
  using V = ApiKeyView;
  return table<V>("ApiKeyView", strict::Form::ObjectOnly, required("id", &V::id), required("user_id", &V::user_id),
                  required("name", &V::name), required("prefix", &V::prefix), required("is_active", &V::is_active),
                  required("created_at", &V::created_at), nullable("expires_at", &V::expires_at),
                  nullable("last_used_at", &V::last_used_at));
}

constexpr auto describe(std::type_identity<CreatedApiKeyView>) {
  using namespace fields;
  using V = CreatedApiKeyView;
  return table<V>("CreatedApiKeyView", strict::Form::ObjectOnly, embed(&V::key),
                  required("full_api_key", &V::full_api_key));
}

constexpr auto describe(std::type_identity<TotpEnrollment>) {
  using namespace fields;
  using V = TotpEnrollment;
  return table<V>("TotpEnrollment", strict::Form::ObjectOnly, required("secret", &V::secret),
                  required("otpauth_uri", &V::otpauth_uri));
}

constexpr auto describe(std::type_identity<TotpConfirmResult>) {
  using namespace fields;
  using V = TotpConfirmResult;
  return table<V>("TotpConfirmResult", strict::Form::ObjectOnly, required("recovery_codes", &V::recovery_codes));
}

}  // namespace tavro::account
