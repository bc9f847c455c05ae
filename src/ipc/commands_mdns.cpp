#include <fmt/format.h>

#include <exception>

#include "box/box_http.h"
#include "box/mdns.h"
#include "ipc/command_table.h"

namespace tavro::ipc {

void register_mdns_commands(CommandTable& table) {
  // Async: the dispatcher runs the body on the blocking pool itself, which holds a worker
  // for the whole browse time. A body that fails answers "Scan failed: {}", not the
  // dispatcher's generic internal error; like every failure here it also forgets the
  // resolved host.
  table.add("mdns_browse", Mode::Async, {{"timeoutMs", ArgKind::OptU64}}, [](const ArgReader& args, AppContext& ctx) {
    auto timeout_ms = args.opt_u64("timeoutMs");
    // Start-up supplies the system's browser; without one there is nothing to browse with.
    if (!ctx.mdns)
      return Reply::error(box::box_network_error(*ctx.box, "Failed to create mDNS daemon: no mDNS browser"));
    try {
      return Reply::from(box::mdns_browse(*ctx.box, *ctx.mdns, timeout_ms));
    } catch (const std::exception& e) {
      return Reply::error(box::box_network_error(*ctx.box, fmt::format("Scan failed: {}", e.what())));
    } catch (...) {
      return Reply::error(box::box_network_error(*ctx.box, "Scan failed: unknown failure"));
    }
  });
}

}  // namespace tavro::ipc
