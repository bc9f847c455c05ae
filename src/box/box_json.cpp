// Strict readers of the box files and of the version answer.
#include <set>
#include <vector>

#include "box/box_commands.h"
#include "box/box_record.h"

namespace tavro::box {

namespace {

using nlohmann::json;

// Parses one JSON text, refusing a BOM, a key repeated within one object and trailing bytes.
Result<json> parse_strict(std::string_view text) {
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") return err("byte order mark");
  std::vector<std::set<std::string>> keys;
  bool duplicate = false;
  json::parser_callback_t cb = [&](int, json::parse_event_t ev, json& parsed) {
    if (ev == json::parse_event_t::object_start) keys.emplace_back();
    else if (ev == json::parse_event_t::object_end && !keys.empty()) keys.pop_back();
    else if (ev == json::parse_event_t::key && !keys.empty() && !keys.back().insert(parsed.get<std::string>()).second)
      duplicate = true;
    return true;
  };
  json j = json::parse(text.begin(), text.end(), cb, /*allow_exceptions=*/false);
  if (j.is_discarded()) return err("not JSON");
  if (duplicate) return err("duplicate key");
  return j;
}

Result<std::optional<std::string>> opt_text(const json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return err(std::string("invalid type: ") + key);
  return std::optional<std::string>(it->get<std::string>());
}

Result<std::string> text(const json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end()) return err(std::string("missing field ") + key);
  if (!it->is_string()) return err(std::string("invalid type: ") + key);
  return it->get<std::string>();
}

Result<BoxRecord> record_from(const json& o) {
  if (!o.is_object()) return err("not an object");
  BoxRecord r;
  TAVRO_TRY(r.name, opt_text(o, "name"));
  TAVRO_TRY(r.host, text(o, "host"));
  auto port = o.find("port");
  if (port == o.end()) return err("missing field port");
  if (!port->is_number_integer() || (port->is_number_unsigned() ? port->get<std::uint64_t>() > 65535
                                                                : port->get<std::int64_t>() < 0))
    return err("invalid port");
  r.port = static_cast<std::uint16_t>(port->get<std::uint64_t>());
  TAVRO_TRY(r.scheme, text(o, "scheme"));
  TAVRO_TRY(r.pinned_cert_sha256, opt_text(o, "pinned_cert_sha256"));
  TAVRO_TRY(r.lan_host, opt_text(o, "lan_host"));
  TAVRO_TRY(r.public_host, opt_text(o, "public_host"));
  return r;
}

}  // namespace

Result<BoxRecord> parse_box_record(std::string_view t) {
  TAVRO_TRY(json j, parse_strict(t));
  return record_from(j);
}

Result<std::vector<BoxRecord>> parse_box_recents(std::string_view t) {
  TAVRO_TRY(json j, parse_strict(t));
  if (!j.is_array()) return err("not an array");
  std::vector<BoxRecord> out;
  for (const auto& e : j) {
    TAVRO_TRY(BoxRecord r, record_from(e));
    out.push_back(std::move(r));
  }
  return out;
}

Result<BoxVersionView> decode_box_version(std::string_view body) {
  TAVRO_TRY(json j, parse_strict(body));
  if (!j.is_object()) return err("not an object");
  auto data = j.find("data");
  if (data == j.end() || !data->is_object()) return err("missing data");
  BoxVersionView v;
  TAVRO_TRY(v.backend_version, opt_text(*data, "backend_version"));
  TAVRO_TRY(v.os_version, opt_text(*data, "os_version"));
  TAVRO_TRY(v.min_app_version, opt_text(*data, "min_app_version"));
  TAVRO_TRY(v.enforcement, text(*data, "enforcement"));
  return v;
}

}  // namespace tavro::box
