#pragma once
// A box as the store keeps it, its view for the page, and the exact JSON form of the two
// box files (box.json: one record; box-recents.json: an array of records, newest first).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/record_fields.h"
#include "core/result.h"

namespace tavro::box {

struct BoxRecord {
  std::optional<std::string> name;
  std::string host;
  std::uint16_t port = 0;
  std::string scheme;
  std::optional<std::string> pinned_cert_sha256;  // letter case kept as confirmed
  std::optional<std::string> lan_host;
  std::optional<std::string> public_host;

  bool operator==(const BoxRecord&) const = default;
};

// What the page sees of a box: the fingerprint itself never leaves the process.
struct BoxView {
  std::optional<std::string> name;
  std::string host;
  std::uint16_t port = 0;
  std::string scheme;
  bool pinned = false;
  std::optional<std::string> lan_host;
  std::optional<std::string> public_host;
};

BoxView box_view(const BoxRecord& r);

// The seven keys of a record and of its view share one order; only the fourth differs.
template <class V, class PinField>
constexpr auto box_fields(PinField pin) {
  using namespace fields;
  return run(nullable("name", &V::name), required("host", &V::host), required("port", &V::port),
             required("scheme", &V::scheme), pin, nullable("lan_host", &V::lan_host),
             nullable("public_host", &V::public_host));
}

constexpr auto describe(std::type_identity<BoxRecord>) {
  return fields::table<BoxRecord>(
      "BoxRecord", strict::Form::ObjectOnly,
      box_fields<BoxRecord>(fields::nullable("pinned_cert_sha256", &BoxRecord::pinned_cert_sha256)));
}

// Written only: the page never sends a box back.
constexpr auto describe(std::type_identity<BoxView>) {
  return fields::table<BoxView>("BoxView", strict::Form::ObjectOnly,
                                box_fields<BoxView>(fields::required("pinned", &BoxView::pinned)));
}

using fields::to_json;

// Compact JSON, all seven keys in declaration order, absent fields as null.
std::string serialize_box_record(const BoxRecord& r);
std::string serialize_box_recents(const std::vector<BoxRecord>& list);

// Strict readers: a missing host/port/scheme, a port outside 0..65535, a wrong type, a
// known key given twice or anything after the value fail. Unknown keys are skipped;
// optional fields given as null read as absent.
Result<BoxRecord> parse_box_record(std::string_view text);
Result<std::vector<BoxRecord>> parse_box_recents(std::string_view text);

}  // namespace tavro::box
