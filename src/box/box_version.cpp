#include "box/box_commands.h"
#include "box/box_http.h"
#include "core/json_write.h"

namespace tavro::box {

Result<BoxVersionView, CommandError> box_meta_version(BoxStore& store) {
  // Read before any sign-in: no token is taken and no Authorization header is sent.
  BoxCall call{.method = "GET", .path = "/v1/meta/version", .authorized = false};
  return box_call<BoxVersionView>(store, call, data_record<BoxVersionView>());
}

}  // namespace tavro::box
