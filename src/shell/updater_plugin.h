#pragma once
// The updater facility behind "plugin:updater|check", "plugin:updater|download_and_install"
// and "plugin:resources|close". Checks and installs run on the blocking pool; answers and
// channel events may come from any thread (the bridge posts them).
//
// check answers null or {rid, currentVersion, version, date, body, rawJson} (date and body
// only when the feed has them); the rid names the release until "plugin:resources|close".
// download_and_install sends {event: "Started", data: {contentLength}} (contentLength only
// when known), {event: "Progress", data: {chunkLength}} per piece and {event: "Finished"},
// then answers null once the new executable is in place. Failures are refusal texts.
#include <atomic>
#include <cstdint>
#include <memory>

#include "ipc/channel.h"
#include "ipc/invocation.h"
#include "update/updater.h"

namespace tavro::shell {

class UpdaterPlugin {
 public:
  explicit UpdaterPlugin(update::UpdaterSettings settings);

  void check(ipc::Respond respond);
  void download_and_install(int64_t rid, ipc::ChannelPtr events, ipc::Respond respond);
  // Forgets a release handed out by check; an unknown rid is refused.
  void close(int64_t rid, const ipc::Respond& respond);

 private:
  struct State {
    update::Updater updater;
    update::ReleaseHandles releases;
    std::atomic<bool> installing{false};
    explicit State(update::UpdaterSettings s) : updater(std::move(s)) {}
  };
  std::shared_ptr<State> state_;
};

}  // namespace tavro::shell
