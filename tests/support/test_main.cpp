// The one test main of the native suites: every test process runs with a data directory
// of its own (ctest runs the tests of one binary in parallel processes, and other suites
// run on the same machine), no box address from the environment, and, where the suite
// links them, the HTTP libraries initialised and GTK started. A write to a socket its peer
// has closed (a fake box answering a stopped stream) fails instead of killing the process.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/test_support.h"
#ifdef TAVRO_TEST_MAIN_HTTP
#include "http/global_init.h"
#endif
#ifdef TAVRO_TEST_MAIN_GTK
#include <gtk/gtk.h>
#endif

namespace tavro::testing {
namespace {
std::filesystem::path g_data_dir;
}
const std::filesystem::path& data_dir() { return g_data_dir; }
}  // namespace tavro::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleMock(&argc, argv);
  ::signal(SIGPIPE, SIG_IGN);
  std::string tmpl = (std::filesystem::temp_directory_path() / "tavro-test-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    return 2;
  }
  tavro::testing::g_data_dir = tmpl;
  ::setenv("TAVRO_DATA_DIR", tmpl.c_str(), 1);
  ::unsetenv("TAVRO_BOX_URL");
#ifdef TAVRO_TEST_MAIN_HTTP
  tavro::http::global_init();
#endif
#ifdef TAVRO_TEST_MAIN_GTK
  // Listing the tests (as the build does to register them) needs no display.
  if (!GTEST_FLAG_GET(list_tests) && !gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "these tests need a display\n");
    return 1;
  }
#endif
  int rc = RUN_ALL_TESTS();
  std::error_code ec;
  std::filesystem::remove_all(tmpl, ec);
  return rc;
}
