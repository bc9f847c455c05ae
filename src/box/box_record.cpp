#include "box/box_record.h"
#include "core/json_write.h"

namespace tavro::box {

namespace {

// The seven keys of a record and of its view share one order; only the fourth differs.
template <class T>
nlohmann::ordered_json seven_fields(const T& x, const char* pin_key, nlohmann::ordered_json pin) {
  nlohmann::ordered_json j;
  j["name"] = json_value(x.name);
  j["host"] = x.host;
  j["port"] = x.port;
  j["scheme"] = x.scheme;
  j[pin_key] = std::move(pin);
  j["lan_host"] = json_value(x.lan_host);
  j["public_host"] = json_value(x.public_host);
  return j;
}

nlohmann::ordered_json record_json(const BoxRecord& r) {
  return seven_fields(r, "pinned_cert_sha256", json_value(r.pinned_cert_sha256));
}

std::string dump(const nlohmann::ordered_json& j) {
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

BoxView box_view(const BoxRecord& r) {
  return BoxView{r.name, r.host, r.port, r.scheme, r.pinned_cert_sha256.has_value(), r.lan_host, r.public_host};
}

nlohmann::ordered_json to_json(const BoxView& v) { return seven_fields(v, "pinned", v.pinned); }

std::string serialize_box_record(const BoxRecord& r) { return dump(record_json(r)); }

std::string serialize_box_recents(const std::vector<BoxRecord>& list) {
  nlohmann::ordered_json a = nlohmann::ordered_json::array();
  for (const auto& r : list) a.push_back(record_json(r));
  return dump(a);
}

}  // namespace tavro::box
