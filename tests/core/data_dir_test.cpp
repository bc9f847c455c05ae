#include "core/data_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>

namespace tavro {
namespace {

namespace fs = std::filesystem;

// Points TAVRO_DATA_DIR somewhere for one test and puts it back after.
class DataDirEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* v = std::getenv("TAVRO_DATA_DIR")) saved_ = v;
    base_ = fs::path(saved_.value_or(fs::temp_directory_path().string())) /
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(base_);
    fs::create_directories(base_);
  }
  void TearDown() override {
    if (saved_)
      ::setenv("TAVRO_DATA_DIR", saved_->c_str(), 1);
    else
      ::unsetenv("TAVRO_DATA_DIR");
    fs::remove_all(base_);
  }
  std::optional<std::string> saved_;
  fs::path base_;
};

TEST_F(DataDirEnv, MissingDirectoryIsCreatedPrivate) {
  fs::path dir = base_ / "a" / "b";
  ::setenv("TAVRO_DATA_DIR", dir.c_str(), 1);
  auto p = data_file_path("box.json");
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(*p, dir / "box.json");
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Deleted while running: the next access creates it again.
  fs::remove_all(dir);
  ASSERT_TRUE(data_file_path("box.json"));
  EXPECT_TRUE(fs::is_directory(dir));
}

TEST_F(DataDirEnv, EmptyValueMeansRelativeNames) {
  ::setenv("TAVRO_DATA_DIR", "", 1);
  auto p = data_file_path("session.json");
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(*p, fs::path("session.json"));
}

TEST_F(DataDirEnv, PlainFileInTheWayFails) {
  fs::path file = base_ / "plain";
  std::ofstream(file) << "x";
  ::setenv("TAVRO_DATA_DIR", file.c_str(), 1);
  auto p = data_file_path("box.json");
  ASSERT_FALSE(p);
  EXPECT_TRUE(p.error().starts_with("create data dir: ")) << p.error();
  auto r = remove_data_file("box.json");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("create data dir: ")) << r.error();
}

TEST_F(DataDirEnv, RemovingAMissingFileSucceeds) {
  ::setenv("TAVRO_DATA_DIR", base_.c_str(), 1);
  EXPECT_TRUE(remove_data_file("nothing.json"));
  std::ofstream(base_ / "box.json") << "{}";
  EXPECT_TRUE(remove_data_file("box.json"));
  EXPECT_FALSE(fs::exists(base_ / "box.json"));
  // A directory where a file is expected is not removable as a file.
  fs::create_directory(base_ / "dir.json");
  fs::create_directory(base_ / "dir.json" / "x");
  auto r = remove_data_file("dir.json");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("remove: ")) << r.error();
}

// Without a usable TAVRO_DATA_DIR (unset, or bytes that are not UTF-8) the directory is the
// application's folder in the system's folder for application data, asked anew each time;
// without that folder (or before the start-up installs its lookup) there is none.
TEST_F(DataDirEnv, DefaultsToTheApplicationsFolderInTheSystemsDataFolder) {
  std::optional<fs::path> system = base_;
  set_app_data_lookup([&system] { return system; });
  ::unsetenv("TAVRO_DATA_DIR");
  auto unset = data_dir();
  ::setenv("TAVRO_DATA_DIR", "/tmp/x\xFF", 1);
  auto not_utf8 = data_dir();
  system = base_ / "moved";
  auto moved = data_dir();
  system = std::nullopt;
  auto none = data_dir();
  set_app_data_lookup(nullptr);
  auto no_lookup = data_dir();

  ASSERT_TRUE(unset) << unset.error();
  EXPECT_EQ(*unset, base_ / "com.zentrilox.userapp");
  ASSERT_TRUE(not_utf8) << not_utf8.error();
  EXPECT_EQ(*not_utf8, base_ / "com.zentrilox.userapp");
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(*moved, base_ / "moved" / "com.zentrilox.userapp");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "no application data directory");
  ASSERT_FALSE(no_lookup);
  EXPECT_EQ(no_lookup.error(), "no application data directory: the lookup of the system's folder was not installed");
  EXPECT_EQ(data_file_path("box.json").error(), no_lookup.error());
}

}  // namespace
}  // namespace tavro
