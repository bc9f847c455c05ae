#pragma once
// The updater: finds a newer release in the configured feeds and installs it in place.
//
// check(): each endpoint in order, https only, verified against the system's trust store,
// with a time-out and a size cap; the first valid document with this platform's entry
// decides: its release when its version is newer than the running one, else nullopt. When no
// endpoint gives one: "Could not fetch a valid release JSON from the remote: <url>: <reason>"
// for each endpoint, so the caller can tell the placeholder feeds of an unconfigured build.
//
// download_and_install(): downloads the package into a hidden file beside the running
// executable (size-capped), checks its minisign signature with the configured key (the
// trusted comment must name the release's version), and renames it over the executable path
// saved at start-up. The running program is untouched; the next start runs the new version.
// Both block: call them off the UI thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "update/release_feed.h"

namespace tavro::update {

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;  // Base64 of the minisign public-key file
  std::string current_version;
  std::filesystem::path executable;  // replaced by an install
  std::string platform = std::string(kPlatform);
  std::chrono::milliseconds timeout{30000};  // per wait: head, then each wait for body bytes
  size_t feed_cap = size_t{1} << 20;
  size_t package_cap = size_t{512} << 20;
  std::optional<std::string> ca_file;  // trust anchors replacing the system store; tests only
};

struct DownloadEvents {
  std::function<void(std::optional<uint64_t> content_length)> started;
  std::function<void(size_t chunk_length)> progress;
  std::function<void()> finished;
};

inline constexpr std::string_view kFeedFailure = "Could not fetch a valid release JSON from the remote";

class Updater {
 public:
  explicit Updater(UpdaterSettings settings) : settings_(std::move(settings)) {}

  Result<std::optional<Release>> check() const;
  Result<void> download_and_install(const Release& release, const DownloadEvents& events) const;

  const UpdaterSettings& settings() const { return settings_; }

 private:
  UpdaterSettings settings_;
};

// Releases handed to the page, by handle ("rid"). Thread-safe.
class ReleaseHandles {
 public:
  int64_t add(Release release);
  std::optional<Release> get(int64_t rid) const;
  bool close(int64_t rid);

 private:
  mutable std::mutex mu_;
  int64_t next_ = 1;
  std::map<int64_t, Release> releases_;
};

// The trusted comment names `version` as the token "version:<version>".
bool comment_names_version(std::string_view trusted_comment, std::string_view version);

}  // namespace tavro::update
