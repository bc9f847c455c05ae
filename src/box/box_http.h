#pragma once
// The box HTTP core: what every call to the active box's API shares. A call takes the
// session's token, builds a new client (pinned for an enrolled https box), works out the
// base URL, sends one request and maps transport failures, non-2xx statuses and undecodable
// answers onto CommandError. Every function takes the box store it works on (from the
// application context: `*ctx.box`). Command bodies describe only their request and decoder;
// the record's field table (core/record_fields.h) is its reader:
//
//   BoxCall call{.method = "GET", .path = "/v1/skills/" + encode_path_segment(name)};
//   return box_call<SkillDetailView>(store, call, data_record<SkillDetailView>());
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "box/base_url.h"
#include "box/box_store.h"
#include "core/command_error.h"
#include "core/record_fields.h"
#include "core/result.h"
#include "core/strict_json.h"
#include "http/client.h"

namespace tavro::box {

// The session's access token, refreshed first when it is about to expire; without a session
// CommandError::auth_required ("unauthorized", "Authentication required").
Result<std::string, CommandError> bearer_token(BoxStore& store);

// A new client for one box call: pinned to the active box's fingerprint when its scheme is
// exactly "https" and it has one, else standard verification. Errors: "Failed to build pinned
// client: {}" / "Failed to build HTTP client: {}".
Result<http::Client, std::string> box_http_client(BoxStore& store);
// box_http_client(), its failure answered as box_network_error("TLS client error: {}").
Result<http::Client, CommandError> box_client(BoxStore& store);

// Forgets the resolved host (the next call probes again) and answers {"network_error", message}.
CommandError box_network_error(BoxStore& store, std::string message);

// "Failed to parse response: error decoding response body".
CommandError parse_failure(std::string_view client_text = http::kDecodeError);

// One box call. `path` begins with "/v1/"; ids in it are already encode_path_segment()ed.
struct BoxCall {
  std::string method = "GET";
  std::string path;
  http::Headers query;                               // added only for the arguments that were given
  std::optional<std::string> json;                   // request body, sent as application/json
  http::Body body;                                   // any other body (multipart uploads); json wins when set
  bool authorized = true;                            // false: no token taken, no Authorization header sent
  std::optional<std::chrono::milliseconds> timeout;  // replaces the 15 s waits (uploads)
  std::optional<http::RateFloor> rate_floor;         // downloads: http::kDownloadRateFloor
};

// Steps shared by every call up to a 2xx answer: token (when authorized), client, base URL,
// send ("Request failed: {}" through box_network_error), and a non-2xx status answered by
// CommandError::from_status with the body text. The 2xx response is handed back unread.
Result<http::Response, CommandError> box_send(BoxStore& store, const BoxCall& call);

// Reads the whole body of a 2xx answer; a failure gives parse_failure with the client's text.
Result<std::string, CommandError> read_box_body(http::Response& response);

// A call whose answer is null (deletions): the body is not read.
Result<void, CommandError> box_call_no_content(BoxStore& store, const BoxCall& call);

// A call whose body is decoded by `decode`; a decoding failure of any kind answers
// "Failed to parse response: error decoding response body" (the decoder's text is dropped).
template <class T>
using BodyDecoder = std::function<Result<T, std::string>(std::string_view body)>;

template <class T>
Result<T, CommandError> box_call(BoxStore& store, const BoxCall& call, const BodyDecoder<T>& decode) {
  TAVRO_TRY(auto response, box_send(store, call));
  TAVRO_TRY(const std::string body, read_box_body(response));
  auto value = decode(body);
  if (!value) return err(parse_failure());
  return std::move(value).value();
}

// Decoders of the answer envelope {"data": T} ("data" compared byte for byte and required
// once, every other key skipped) for a described record, under its own name and form.
template <Described T>
BodyDecoder<T> data_record() {
  return
      [](std::string_view body) -> Result<T, std::string> { return strict::decode_wrapped(body, record_reader<T>()); };
}
// {"data": [<record>, ...]}.
template <Described T>
BodyDecoder<std::vector<T>> data_record_list() {
  return [](std::string_view body) -> Result<std::vector<T>, std::string> {
    return strict::decode_wrapped(body, [](strict::Value& v) { return v.list(record_reader<T>()); });
  };
}

// A pass-through call: the body as the text of one dynamic JSON value (keys in byte order),
// written from the body without building the value (strict::dynamic_text).
Result<JsonText, CommandError> box_call_dynamic(BoxStore& store, const BoxCall& call);

}  // namespace tavro::box
