// Each run gets a data directory of its own and the HTTP libraries initialised once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "http/global_init.h"

int main(int argc, char** argv) {
  std::string dir = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/tavro-http-XXXXXX";
  if (mkdtemp(dir.data())) setenv("TAVRO_DATA_DIR", dir.c_str(), 1);
  tavro::http::global_init();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
