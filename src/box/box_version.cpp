#include "box/box_commands.h"
#include "box/box_http.h"
#include "core/json_write.h"

namespace tavro::box {

nlohmann::ordered_json to_json(const BoxVersionView& v) {
  nlohmann::ordered_json j;
  j["backend_version"] = json_value(v.backend_version);
  j["os_version"] = json_value(v.os_version);
  j["min_app_version"] = json_value(v.min_app_version);
  j["enforcement"] = v.enforcement;
  return j;
}

Result<BoxVersionView, CommandError> box_meta_version(BoxStore& store) {
  // Read before any sign-in: no token is taken and no Authorization header is sent.
  BoxCall call{.method = "GET", .path = "/v1/meta/version", .authorized = false};
  return box_call<BoxVersionView>(store, call, decode_box_version);
}

}  // namespace tavro::box
