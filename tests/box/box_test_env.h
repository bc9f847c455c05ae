#pragma once
// A clean box store for each test: no files, a fresh store, a counting session and the real
// host probing (BaseUrlTest scripts its own connector and clock).
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "box/box_files.h"
#include "box/box_record.h"
#include "box/box_store.h"
#include "core/data_dir.h"
#include "support/test_support.h"

namespace tavro::box::testing {

// A session that hands out "tok-123" while signed in and counts local sign-outs.
class FakeSession final : public SessionLink {
 public:
  std::optional<std::string> fresh_access_token() override {
    return has_session ? std::optional<std::string>("tok-123") : std::nullopt;
  }
  void sign_out_locally() override {
    ++sign_outs;
    has_session = false;
  }
  std::atomic<bool> has_session{false};
  std::atomic<int> sign_outs{0};
};

inline std::filesystem::path data_path(const char* name) { return data_file_path(name).value(); }

inline std::string read_data_file(const char* name) { return tavro::testing::read_file(data_path(name)); }

inline void write_data_file(const char* name, const std::string& bytes) {
  tavro::testing::write_file(data_path(name), bytes);
}

class BoxStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove(data_path(kBoxFile));
    std::filesystem::remove(data_path(kRecentsFile));
    use_deps({});
  }
  // A new store over the same files, as after a restart of the process.
  void restart() {
    store = BoxStore::create(deps_);
    store->attach_session(session);
  }
  void use_deps(BoxStoreDeps deps) {
    deps_ = std::move(deps);
    restart();
  }

  std::shared_ptr<FakeSession> session = std::make_shared<FakeSession>();
  std::shared_ptr<BoxStore> store;

 private:
  BoxStoreDeps deps_;
};

inline BoxRecord record(std::string host, std::uint16_t port, std::string scheme = "http",
                        std::optional<std::string> pin = std::nullopt) {
  BoxRecord r;
  r.host = std::move(host);
  r.port = port;
  r.scheme = std::move(scheme);
  r.pinned_cert_sha256 = std::move(pin);
  return r;
}

}  // namespace tavro::box::testing
