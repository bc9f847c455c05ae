#include "auth/commands.h"
#include "auth/json_read.h"
#include "auth/transport.h"

namespace tavro::auth {

using nlohmann::json;
using nlohmann::ordered_json;

ordered_json to_json(const IdentifyResult& r) {
  ordered_json j;
  if (!r.provider_label) {
    j["next"] = "password";
    return j;
  }
  j["next"] = "provider";
  j["label"] = *r.provider_label;
  return j;
}

CmdResult<IdentifyResult> auth_identify(AuthState& st, const std::string& email) {
  auto g = st.lock();
  if (g->mock) return IdentifyResult{};
  TAVRO_TRY(auto sent, auth_send(st, {"POST", "/v1/auth/identify", json{{"email", email}}, {}, {}}));
  if (!sent) return err(connect_failed());
  const unsigned status = sent->status();
  if (status == 404) return IdentifyResult{};
  if (status != 200) return err(CommandError::network("Could not check that email."));
  auto body = sent->body();
  if (!body) return err(invalid_format());
  auto doc = parse_strict(*body);
  if (!doc || !doc->is_object()) return err(invalid_format());
  auto next = string_member(*doc, "next");
  if (!next) return err(invalid_format());
  std::optional<std::string> label;
  if (const json* l = member(*doc, "label"); l && !l->is_null()) {
    if (!l->is_string()) return err(invalid_format());
    label = l->get<std::string>();
  }
  if (*next != "provider") return IdentifyResult{};
  return IdentifyResult{label ? std::move(label) : std::optional<std::string>("Microsoft Entra ID")};
}

ordered_json to_json(const Capabilities& c) {
  ordered_json j;
  j["password"] = c.password;
  j["otp"] = c.otp;
  j["totp"] = c.totp;
  j["password_min_length"] = c.password_min_length;
  return j;
}

std::optional<Capabilities> decode_capabilities(std::string_view text) {
  auto doc = parse_strict(text);
  if (!doc || !doc->is_object()) return std::nullopt;
  const json* p = member(*doc, "password");
  const json* o = member(*doc, "otp");
  const json* t = member(*doc, "totp");
  if (!p || !o || !t || !p->is_boolean() || !o->is_boolean() || !t->is_boolean()) return std::nullopt;
  Capabilities c{p->get<bool>(), o->get<bool>(), t->get<bool>(), 8};
  if (const json* m = member(*doc, "password_min_length")) {
    auto v = as_u64(*m);
    if (!v || *v > 0xFFFFFFFFull) return std::nullopt;
    c.password_min_length = static_cast<std::uint32_t>(*v);
  }
  return c;
}

}  // namespace tavro::auth
