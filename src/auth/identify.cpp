/*
 * Asks the box which sign-in form belongs to an e-mail address, and decodes the box's
 * capabilities. An empty provider_label stands for the password form throughout; mock mode, a 404
 * and a `next` other than "provider" all lead to it. Other statuses and bodies that do not decode
 * are errors, so a failing box is not mistaken for a password account.
 */
#include "auth/commands.h"
#include "auth/transport.h"
#include "core/record_fields.h"
#include "core/strict_json.h"

namespace tavro::auth {

using nlohmann::json;

namespace {

// The box's answer: {"next": "password" or "provider", "label"?}.
struct IdentifyAnswer {
  std::string next;
  std::optional<std::string> label;
};
constexpr auto describe(std::type_identity<IdentifyAnswer>) {
  using namespace fields;
  using V = IdentifyAnswer;
  return table<V>("Body", strict::Form::ObjectOnly, required("next", &V::next), nullable("label", &V::label));
}

}  // namespace

// {"next": "password"} or {"next": "provider", "label"}.
nlohmann::ordered_json to_json(const IdentifyResult& r) {
  RecordWriter w;
  if (!r.provider_label) return w.add("next", "password").take();
  return w.add("next", "provider").add("label", *r.provider_label).take();
}

CmdResult<IdentifyResult> auth_identify(AuthState& st, const std::string& email) {
  auto g = st.lock();
  if (g->mock) return IdentifyResult{};
  TAVRO_TRY(auto sent, auth_send(st, {"POST", "/v1/auth/identify", json{{"email", email}}, {}, {}}));
  if (!sent) return err(connect_failed());
  const unsigned status = sent->status();
  // Must come before the general status test, which would turn this answer into an error.
  if (status == 404) return IdentifyResult{};
  if (status != 200) return err(CommandError::network("Could not check that email."));
  auto body = sent->body();
  if (!body) return err(invalid_format());
  auto decoded = strict::decode_value(*body, record_reader<IdentifyAnswer>());
  if (!decoded) return err(invalid_format());
  IdentifyAnswer& b = decoded.value();
  // An unknown word in `next` is no error: "password" and "other" both give the password form, and
  // a label sent with them is dropped.
  if (b.next != "provider") return IdentifyResult{};
  // Only a missing label gets the default; an empty string from the box is kept.
  return IdentifyResult{b.label ? std::move(b.label) : std::optional<std::string>("Microsoft Entra ID")};
}

std::optional<Capabilities> decode_capabilities(std::string_view text) {
  auto r = strict::decode_value(text, record_reader<Capabilities>());
  if (!r) return std::nullopt;
  return r.value();
}

}  // namespace tavro::auth
