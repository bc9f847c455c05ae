// The suite runs with a data directory of its own.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::string tmpl = (std::filesystem::temp_directory_path() / "tavro-e2e-XXXXXX").string();
  // mkdtemp writes the name it chose over the X's in tmpl, so the cleanup after the tests finds
  // the same directory.
  if (const char* dir = ::mkdtemp(tmpl.data())) ::setenv("TAVRO_DATA_DIR", dir, 1);
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "the end-to-end suite needs a display (run under xvfb-run)\n");
    return 1;
  }
  int rc = RUN_ALL_TESTS();
  std::error_code ec;
  // Passing ec keeps a failed removal from throwing, so rc still gets returned.
  std::filesystem::remove_all(tmpl, ec);
  return rc;
}
