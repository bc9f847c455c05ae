// Every test binary runs with a data directory of its own. Suites that need GTK define
// TAVRO_TESTS_WITH_GTK and get it initialised.
#include <gtest/gtest.h>
#ifdef TAVRO_TESTS_WITH_GTK
#include <gtk/gtk.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::string tmpl = (std::filesystem::temp_directory_path() / "tavro-shell-XXXXXX").string();
  if (const char* dir = ::mkdtemp(tmpl.data())) ::setenv("TAVRO_DATA_DIR", dir, 1);
#ifdef TAVRO_TESTS_WITH_GTK
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "these tests need a display\n");
    return 1;
  }
#endif
  int rc = RUN_ALL_TESTS();
  std::error_code ec;
  std::filesystem::remove_all(tmpl, ec);
  return rc;
}
