#include "shell/updater_plugin.h"

#include <fmt/format.h>

#include "core/blocking_pool.h"

namespace tavro::shell {

namespace {

using nlohmann::ordered_json;

// Runs `body` on the pool; whatever it throws becomes a refusal, never an escape.
void run_async(ipc::Respond respond, std::function<ipc::Reply()> body) {
  BlockingPool::instance().submit([respond = std::move(respond), body = std::move(body)] {
    ipc::Reply reply;
    try {
      reply = body();
    } catch (const std::exception& e) {
      reply = ipc::Reply::refusal(fmt::format("Background task failed: {}", e.what()));
    } catch (...) {
      reply = ipc::Reply::refusal("Background task failed");
    }
    respond(std::move(reply));
  });
}

void send(const ipc::ChannelPtr& channel, const ordered_json& event) {
  if (channel) channel->send(ipc::to_json_text(event));
}

}  // namespace

UpdaterPlugin::UpdaterPlugin(update::UpdaterSettings settings)
    : state_(std::make_shared<State>(std::move(settings))) {}

void UpdaterPlugin::check(ipc::Respond respond) {
  run_async(std::move(respond), [state = state_]() {
    auto found = state->updater.check();
    if (!found) return ipc::Reply::refusal(found.error());
    if (!*found) return ipc::Reply::null();
    const update::Release& r = **found;
    ordered_json out;
    out["rid"] = state->releases.add(r);
    out["currentVersion"] = state->updater.settings().current_version;
    out["version"] = r.version;
    if (r.pub_date) out["date"] = *r.pub_date;
    if (r.notes) out["body"] = *r.notes;
    out["rawJson"] = r.raw;
    return ipc::Reply::record(out);
  });
}

void UpdaterPlugin::download_and_install(int64_t rid, ipc::ChannelPtr events, ipc::Respond respond) {
  auto release = state_->releases.get(rid);
  if (!release) {
    respond(ipc::Reply::refusal(fmt::format("No update with the handle {}", rid)));
    return;
  }
  if (state_->installing.exchange(true)) {
    respond(ipc::Reply::refusal("An update is already being installed"));
    return;
  }
  run_async(std::move(respond), [state = state_, release = std::move(*release), events = std::move(events)]() {
    struct Done {
      State& s;
      ~Done() { s.installing = false; }
    } done{*state};
    update::DownloadEvents ev;
    ev.started = [&events](std::optional<uint64_t> length) {
      ordered_json data = ordered_json::object();
      if (length) data["contentLength"] = *length;
      send(events, {{"event", "Started"}, {"data", data}});
    };
    ev.progress = [&events](size_t n) { send(events, {{"event", "Progress"}, {"data", {{"chunkLength", n}}}}); };
    ev.finished = [&events] { send(events, {{"event", "Finished"}}); };
    auto installed = state->updater.download_and_install(release, ev);
    return installed ? ipc::Reply::null() : ipc::Reply::refusal(installed.error());
  });
}

void UpdaterPlugin::close(int64_t rid, const ipc::Respond& respond) {
  respond(state_->releases.close(rid) ? ipc::Reply::null()
                                      : ipc::Reply::refusal(fmt::format("No resource with the handle {}", rid)));
}

}  // namespace tavro::shell
