#include "box/box_record.h"

namespace tavro::box {

namespace {

nlohmann::ordered_json opt(const std::optional<std::string>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json record_json(const BoxRecord& r) {
  nlohmann::ordered_json j;
  j["name"] = opt(r.name);
  j["host"] = r.host;
  j["port"] = r.port;
  j["scheme"] = r.scheme;
  j["pinned_cert_sha256"] = opt(r.pinned_cert_sha256);
  j["lan_host"] = opt(r.lan_host);
  j["public_host"] = opt(r.public_host);
  return j;
}

std::string dump(const nlohmann::ordered_json& j) {
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

BoxView box_view(const BoxRecord& r) {
  return BoxView{r.name, r.host, r.port, r.scheme, r.pinned_cert_sha256.has_value(), r.lan_host, r.public_host};
}

nlohmann::ordered_json to_json(const BoxView& v) {
  nlohmann::ordered_json j;
  j["name"] = opt(v.name);
  j["host"] = v.host;
  j["port"] = v.port;
  j["scheme"] = v.scheme;
  j["pinned"] = v.pinned;
  j["lan_host"] = opt(v.lan_host);
  j["public_host"] = opt(v.public_host);
  return j;
}

std::string serialize_box_record(const BoxRecord& r) { return dump(record_json(r)); }

std::string serialize_box_recents(const std::vector<BoxRecord>& list) {
  nlohmann::ordered_json a = nlohmann::ordered_json::array();
  for (const auto& r : list) a.push_back(record_json(r));
  return dump(a);
}

}  // namespace tavro::box
