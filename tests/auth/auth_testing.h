#pragma once
// Shared fixtures of the auth suites: an injectable clock, an in-memory keyring and a
// captured standard error.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "auth/auth_state.h"
#include "auth/clock.h"
#include "auth/sealed_protector.h"
#include "support/test_support.h"

namespace tavro::auth::testing {

class FakeClock final : public Clock {
 public:
  explicit FakeClock(std::int64_t wall = 1'700'000'000) : wall_(wall) {}
  std::int64_t wall_seconds() const { return wall_.load(); }
  std::chrono::system_clock::time_point wall() const override {
    return std::chrono::system_clock::time_point(std::chrono::seconds(wall_.load()));
  }
  std::chrono::steady_clock::time_point mono() const override {
    return std::chrono::steady_clock::time_point(std::chrono::seconds(mono_.load()));
  }
  void advance(std::int64_t s) {
    wall_ += s;
    mono_ += s;
  }
  void set_wall(std::int64_t s) { wall_ = s; }

 private:
  std::atomic<std::int64_t> wall_;
  std::atomic<std::int64_t> mono_{1000};
};

// A keyring that holds its key in memory, or none at all.
class MemoryKeyStore final : public platform::SecretKeyStore {
 public:
  explicit MemoryKeyStore(bool available = true) : available_(available) {}
  Result<std::string> key(bool create) override;
  bool available_;
  std::string key_;
};

struct Captured {
  std::mutex mu;
  std::vector<std::string> lines;
  std::vector<std::string> snapshot() {
    std::lock_guard<std::mutex> g(mu);
    return lines;
  }
};

struct Harness {
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<MemoryKeyStore> keys = std::make_shared<MemoryKeyStore>();
  std::shared_ptr<SealedProtector> protector = std::make_shared<SealedProtector>(keys);
  std::shared_ptr<Captured> log = std::make_shared<Captured>();

  // Deps with the fake clock, the memory keyring, captured log lines, the trace on and
  // the given skew. base_url empty: a box store of its own (no box saved: TAVRO_BOX_URL).
  AuthDeps deps(std::uint64_t skew = 450, std::string base_url = {});
  std::shared_ptr<AuthState> state(bool mock = false, std::optional<Session> locked = std::nullopt,
                                   std::uint64_t skew = 450, std::string base_url = {});
};

Session sample_session(std::uint64_t expires_at, std::string tag = "a");

// The data directory of this test process.
std::string data_dir();
std::string session_path();
using tavro::testing::read_file;
using tavro::testing::write_file;

}  // namespace tavro::auth::testing
