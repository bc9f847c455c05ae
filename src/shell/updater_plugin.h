#pragma once
// The updater facility behind "plugin:updater|check", "plugin:updater|download_and_install"
// and "plugin:resources|close". check and download_and_install block (network, disk): the
// shell's table runs them on the blocking pool. Thread-safe.
//
// check answers null or {rid, currentVersion, version, date, body, rawJson} (date and body
// only when the feed has them); the rid names the release until "plugin:resources|close".
// download_and_install sends {event: "Started", data: {contentLength}} (contentLength only
// when known), {event: "Progress", data: {chunkLength}} per piece and {event: "Finished"} on
// the channel, then answers null once the new executable is in place. Failures are refusal
// texts; one installation at a time.
#include <atomic>
#include <cstdint>

#include "ipc/channel.h"
#include "ipc/reply.h"
#include "update/updater.h"

namespace tavro::shell {

class UpdaterPlugin {
 public:
  explicit UpdaterPlugin(update::UpdaterSettings settings) : updater_(std::move(settings)) {}

  ipc::Reply check();
  ipc::Reply download_and_install(int64_t rid, const ipc::ChannelPtr& events);
  // Forgets a release handed out by check; an unknown rid is refused.
  ipc::Reply close(int64_t rid);

 private:
  update::Updater updater_;
  update::ReleaseHandles releases_;
  std::atomic<bool> installing_{false};
};

}  // namespace tavro::shell
