// Every test binary runs with a data directory of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::string tmpl = (std::filesystem::temp_directory_path() / "tavro-core-XXXXXX").string();
  if (const char* dir = ::mkdtemp(tmpl.data())) ::setenv("TAVRO_DATA_DIR", dir, 1);
  int rc = RUN_ALL_TESTS();
  std::error_code ec;
  std::filesystem::remove_all(tmpl, ec);
  return rc;
}
