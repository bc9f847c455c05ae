// Strict readers of the box files and of the version answer.
#include "box/box_commands.h"
#include "box/box_record.h"
#include "core/strict_json.h"

namespace tavro::box {

namespace {

// Has no error path of its own: a bad field is left to the strict::Object calls. The opt_text
// fields may be absent, while host, port and scheme must be there.
BoxRecord read_box_record(strict::Object& o) {
  BoxRecord r;
  r.name = o.opt_text("name");
  r.host = o.text("host");
  r.port = o.u16("port");
  r.scheme = o.text("scheme");
  r.pinned_cert_sha256 = o.opt_text("pinned_cert_sha256");
  r.lan_host = o.opt_text("lan_host");
  r.public_host = o.opt_text("public_host");
  return r;
}

// Only enforcement is required; an answer without any of the three version texts still decodes.
BoxVersionView read_box_version(strict::Object& o) {
  BoxVersionView v;
  v.backend_version = o.opt_text("backend_version");
  v.os_version = o.opt_text("os_version");
  v.min_app_version = o.opt_text("min_app_version");
  v.enforcement = o.text("enforcement");
  return v;
}

}  // namespace

Result<BoxRecord> parse_box_record(std::string_view text) {
  return strict::decode(text, "BoxRecord", read_box_record, strict::Form::ObjectOnly);
}

// One record the reader refuses fails the whole list, so no shortened list comes back.
Result<std::vector<BoxRecord>> parse_box_recents(std::string_view text) {
  return strict::decode_value(text, [](strict::Value& v) {
    return v.list(strict::record("BoxRecord", read_box_record, strict::Form::ObjectOnly));
  });
}

// Unlike the box files, which hold bare values, the answer is read through decode_wrapped.
Result<BoxVersionView> decode_box_version(std::string_view body) {
  return strict::decode_wrapped(body, strict::record("BoxVersionView", read_box_version, strict::Form::ObjectOnly));
}

}  // namespace tavro::box
