#pragma once
// Bodies of the box commands. Each answers a value or a CommandError; argument decoding and
// running on the pool belong to the command table (ipc/commands_box.cpp).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "box/box_record.h"
#include "box/box_store.h"
#include "box/cert_capture.h"
#include "core/command_error.h"
#include "core/result.h"

namespace tavro::box {

struct RecentProbe {
  std::string host;
  std::uint16_t port = 0;
  bool reachable = false;
};
constexpr auto describe(std::type_identity<RecentProbe>) {
  using namespace fields;
  using V = RecentProbe;
  return table<V>("RecentProbe", strict::Form::ObjectOnly, required("host", &V::host), required("port", &V::port),
                  required("reachable", &V::reachable));
}

struct BoxVersionView {
  std::optional<std::string> backend_version;
  std::optional<std::string> os_version;
  std::optional<std::string> min_app_version;
  std::string enforcement;
};
// The "data" record of the version answer (strict: enforcement required, nulls as absent).
constexpr auto describe(std::type_identity<BoxVersionView>) {
  using namespace fields;
  using V = BoxVersionView;
  return table<V>("BoxVersionView", strict::Form::ObjectOnly, nullable("backend_version", &V::backend_version),
                  nullable("os_version", &V::os_version), nullable("min_app_version", &V::min_app_version),
                  required("enforcement", &V::enforcement));
}

inline constexpr std::chrono::milliseconds kRecentProbeWait{2000};
inline constexpr std::chrono::milliseconds kRecentProbeClientTimeout{1800};
inline constexpr std::chrono::seconds kPlainClientTimeout{15};

std::optional<BoxView> box_current(BoxStore& store);
std::vector<BoxView> box_recents(BoxStore& store);
std::vector<BoxView> box_forget_recent(BoxStore& store, const std::string& host, std::uint16_t port);
void box_clear(BoxStore& store);

Result<CertInfo, CommandError> box_fetch_cert(BoxStore& store, const std::string& host,
                                              std::optional<std::uint16_t> port);
Result<BoxView, CommandError> box_enrol(BoxStore& store, const std::string& host, std::optional<std::uint16_t> port,
                                        const std::string& expected_sha256,
                                        const std::optional<std::string>& public_host,
                                        const std::optional<std::string>& name);

Result<BoxView, CommandError> box_manual_add(BoxStore& store, const std::string& host,
                                             std::optional<std::uint16_t> port,
                                             const std::optional<std::string>& public_host,
                                             const std::optional<std::string>& name,
                                             const std::optional<std::string>& scheme);
Result<BoxView, CommandError> box_reconnect(BoxStore& store, const std::string& host, std::uint16_t port);

// The reachability rule of manual add, reconnect and the recent-box probe: 2xx, 401, 403.
bool is_reachable_status(std::uint16_t status);
// "{scheme}://{host}:{port}/v1/models", the host as url_host() writes it.
std::string models_url(const std::string& scheme, const std::string& host, std::uint16_t port);

// One entry per recent box, in recents order, within about two seconds; never fails.
std::vector<RecentProbe> box_probe_recents(BoxStore& store);
// Whether one host of a box answers: GET /v1/models (unpinned) or its certificate (pinned).
bool probe_host(const std::string& host, const std::string& scheme, const std::optional<std::string>& pin,
                std::uint16_t port);

Result<BoxVersionView, CommandError> box_meta_version(BoxStore& store);

}  // namespace tavro::box
