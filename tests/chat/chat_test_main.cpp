// Every test process gets a data directory of its own (ctest runs the tests of a binary in
// parallel processes).
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <string>

#include "http/global_init.h"

int main(int argc, char** argv) {
  std::string dir = "/tmp/tavro-chat-test-XXXXXX";
  if (!mkdtemp(dir.data())) return 2;
  setenv("TAVRO_DATA_DIR", dir.c_str(), 1);
  unsetenv("TAVRO_BOX_URL");
  signal(SIGPIPE, SIG_IGN);
  tavro::http::global_init();
  ::testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  std::string cmd = "rm -rf '" + dir + "'";
  (void)!system(cmd.c_str());
  return rc;
}
