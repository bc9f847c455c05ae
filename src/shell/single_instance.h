#pragma once
// One running application per data directory: two processes on one directory would use
// the same one-use refresh token and overwrite each other's session.json.
//
// The first start takes an exclusive lock on "instance.lock" in the data directory and
// listens on an abstract unix socket named after that file (its device and inode, and the
// user), so that differently spelled paths of one directory meet and separate directories
// never do. A later start finds the lock taken, connects, and the running process brings
// its window forward; the later one then exits. Only connections from the same user count.
//
//   auto claim = claim_data_dir(dir, [&] { bring_main_forward(); });
//   if (claim.forwarded) exit(0);          // another process has it
//   keep claim.guard for the life of the process
#include <filesystem>
#include <functional>
#include <memory>

namespace tavro::shell {

class InstanceGuard {
 public:
  virtual ~InstanceGuard() = default;
};

struct InstanceClaim {
  std::unique_ptr<InstanceGuard> guard;  // held: this process owns the directory
  // Another process owns it: it was asked to come forward (or could not be reached within
  // a few seconds); this process must end without touching the directory.
  bool forwarded = false;
};

// `activate` runs on the UI thread (the default GLib main context) once per later start.
// Neither a guard nor forwarded: the directory could not be locked (not there, read-only);
// the application then runs unguarded, as it would without a data directory.
InstanceClaim claim_data_dir(const std::filesystem::path& dir, std::function<void()> activate);

}  // namespace tavro::shell
