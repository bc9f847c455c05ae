#pragma once
// A clean box store for each test: no files, empty caches, counting session hooks and the
// real host probing.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "box/base_url.h"
#include "box/box_files.h"
#include "box/box_record.h"
#include "box/session_hooks.h"
#include "core/data_dir.h"

namespace tavro::box::testing {

inline std::atomic<int> g_sign_outs{0};
inline std::atomic<bool> g_has_session{false};

inline std::filesystem::path data_path(const char* name) { return data_file_path(name).value(); }

inline std::string read_data_file(const char* name) {
  std::ifstream in(data_path(name), std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_data_file(const char* name, const std::string& bytes) {
  std::ofstream(data_path(name), std::ios::binary) << bytes;
}

class BoxStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove(data_path(kBoxFile));
    std::filesystem::remove(data_path(kRecentsFile));
    reset_box_caches_for_tests();
    forget_resolved_host();
    set_host_probe_seams({});
    g_sign_outs = 0;
    g_has_session = false;
    set_session_hooks({
        [] { return g_has_session ? std::optional<std::string>("tok-123") : std::nullopt; },
        [] {
          ++g_sign_outs;
          g_has_session = false;
        },
    });
  }
  void TearDown() override { set_host_probe_seams({}); }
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
