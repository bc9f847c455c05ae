/*
 * Reduces a stored box to the page's view and converts records to and from JSON text, with no key
 * named here.
 */
#include "box/box_record.h"

namespace tavro::box {

// Filled by position, so the order must follow BoxView's members. An empty pin text still counts
// as pinned.
BoxView box_view(const BoxRecord& r) {
  return BoxView{r.name, r.host, r.port, r.scheme, r.pinned_cert_sha256.has_value(), r.lan_host, r.public_host};
}

std::string serialize_box_record(const BoxRecord& r) { return json_text_of(r); }

std::string serialize_box_recents(const std::vector<BoxRecord>& list) { return json_text_of(list); }

Result<BoxRecord> parse_box_record(std::string_view text) {
  return strict::decode_value(text, record_reader<BoxRecord>());
}

Result<std::vector<BoxRecord>> parse_box_recents(std::string_view text) {
  return strict::decode_value(text, [](strict::Value& v) { return v.list(record_reader<BoxRecord>()); });
}

}  // namespace tavro::box
