/*
 * Creates a temporary data directory for the auth tests, runs them and deletes it again. main
 * exports the directory through the environment before any test runs, so the code under test and
 * the path helpers agree on where the session file lies. The harness functions build an AuthState
 * around a fake clock, an in-memory keyring and a captured log, which the test can still reach
 * afterwards.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "auth_testing.h"
#include "http/global_init.h"

namespace tavro::auth::testing {

namespace {
std::string g_data_dir;
}

Result<std::string> MemoryKeyStore::key(bool create) {
  if (!available_) return err("Cannot autolaunch D-Bus without X11 $DISPLAY");
  if (key_.empty()) {
    if (!create) return err("no key");
    key_ = std::string(32, '\x5a');
  }
  return key_;
}

AuthDeps Harness::deps(std::uint64_t skew, std::string base_url) {
  AuthDeps d;
  d.clock = clock;
  d.protector = protector;
  auto sink = log;
  d.log = [sink](std::string_view line) {
    std::lock_guard<std::mutex> g(sink->mu);
    sink->lines.emplace_back(line);
  };
  d.skew = skew;
  d.debug = true;
  if (!base_url.empty()) d.base_url = [base_url] { return base_url; };
  return d;
}

std::shared_ptr<AuthState> Harness::state(bool mock, std::optional<Session> locked, std::uint64_t skew,
                                          std::string base_url) {
  return std::make_shared<AuthState>(mock, std::move(locked), deps(skew, std::move(base_url)));
}

Session sample_session(std::uint64_t expires_at, std::string tag) {
  return Session{"access-" + tag, "refresh-" + tag, UserInfo{"u-" + tag, tag + "@example.com", "Ann " + tag},
                 expires_at};
}

std::string data_dir() { return g_data_dir; }
std::string session_path() { return g_data_dir + "/session.json"; }

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

}  // namespace tavro::auth::testing

int main(int argc, char** argv) {
  // mkdtemp writes the final name over the X characters, so this must be a writable array; from
  // then on it holds the real path.
  char tmpl[] = "/tmp/tavro-auth-test-XXXXXX";
  if (!mkdtemp(tmpl)) return 2;
  tavro::auth::testing::g_data_dir = tmpl;
  setenv("TAVRO_DATA_DIR", tmpl, 1);
  tavro::http::global_init();
  ::testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  std::error_code ec;
  // The overload with an error_code does not throw on a filesystem error, so a failed cleanup
  // leaves the test result in rc as it was.
  std::filesystem::remove_all(tmpl, ec);
  return rc;
}
