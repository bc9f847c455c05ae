/*
 * Turns the updater's results into the JSON answers and channel events the page expects. A check
 * stores the release it found under a handle; an installation looks that handle up again, so the
 * page passes back a number and never the release itself. An atomic flag lets one installation run
 * at a time.
 */
#include "shell/updater_plugin.h"

#include <fmt/format.h>

#include "core/json_write.h"

namespace tavro::shell {

namespace {

using nlohmann::ordered_json;

void send(const ipc::ChannelPtr& channel, const ordered_json& event) {
  if (channel) channel->send(json_text(event));
}

}  // namespace

ipc::Reply UpdaterPlugin::check() {
  auto found = updater_.check();
  if (!found) return ipc::Reply::refusal(found.error());
  // Two layers: the outer result tells whether the check worked, the inner one whether it found a
  // release. Null therefore means up to date, not failed.
  if (!*found) return ipc::Reply::null();
  const update::Release& r = **found;
  ordered_json out;
  out["rid"] = releases_.add(r);
  out["currentVersion"] = updater_.settings().current_version;
  out["version"] = r.version;
  if (r.pub_date) out["date"] = *r.pub_date;
  if (r.notes) out["body"] = *r.notes;
  out["rawJson"] = r.raw;
  return ipc::Reply::value(out);
}

ipc::Reply UpdaterPlugin::download_and_install(int64_t rid, const ipc::ChannelPtr& events) {
  auto release = releases_.get(rid);
  if (!release) return ipc::Reply::refusal(fmt::format("No update with the handle {}", rid));
  // Of two racing calls, the first reads false and goes on, the second reads true and is refused.
  // Done is created only after this line, so a refused call cannot clear the flag of the running
  // one.
  if (installing_.exchange(true)) return ipc::Reply::refusal("An update is already being installed");
  struct Done {
    std::atomic<bool>& flag;
    ~Done() { flag = false; }
  } done{installing_};

  update::DownloadEvents ev;
  // The callbacks hold `events` by reference, which is enough because they are used during the
  // blocking call below.
  ev.started = [&events](std::optional<uint64_t> length) {
    // Starts as an empty object so that an unknown length gives "data": {} and not null.
    ordered_json data = ordered_json::object();
    if (length) data["contentLength"] = *length;
    send(events, {{"event", "Started"}, {"data", data}});
  };
  ev.progress = [&events](size_t n) { send(events, {{"event", "Progress"}, {"data", {{"chunkLength", n}}}}); };
  ev.finished = [&events] { send(events, {{"event", "Finished"}}); };
  auto installed = updater_.download_and_install(*release, ev);
  return installed ? ipc::Reply::null() : ipc::Reply::refusal(installed.error());
}

ipc::Reply UpdaterPlugin::close(int64_t rid) {
  return releases_.close(rid) ? ipc::Reply::null()
                              : ipc::Reply::refusal(fmt::format("No resource with the handle {}", rid));
}

}  // namespace tavro::shell
