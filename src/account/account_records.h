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

#include "core/json_write.h"
#include "core/strict_json.h"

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

MeView read_me(strict::Object& o);
UsageView read_usage(strict::Object& o);
LeaderboardView read_leaderboard(strict::Object& o);
ApiKeyView read_api_key(strict::Object& o);
CreatedApiKeyView read_created_api_key(strict::Object& o);
TotpEnrollment read_totp_enrollment(strict::Object& o);
TotpConfirmResult read_totp_confirm(strict::Object& o);

nlohmann::ordered_json to_json(const MeView& v);
nlohmann::ordered_json to_json(const UsageDaily& v);
nlohmann::ordered_json to_json(const UsageModel& v);
void write_record(RecordWriter& w, const UsageView& v);
nlohmann::ordered_json to_json(const LeaderboardRow& v);
void write_record(RecordWriter& w, const LeaderboardView& v);
nlohmann::ordered_json to_json(const ApiKeyView& v);
nlohmann::ordered_json to_json(const CreatedApiKeyView& v);
nlohmann::ordered_json to_json(const TotpEnrollment& v);
void write_record(RecordWriter& w, const TotpConfirmResult& v);

}  // namespace tavro::account
