// Header rules and saving into a folder: names, numbering, links never followed, nothing
// overwritten, nothing partial left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <set>

#include "chat/file_rules.h"
#include "chat/save_file.h"

namespace tavro::chat {
namespace {

namespace fs = std::filesystem;

TEST(FileRules, ContentTypeAndFileNameFromHeaders) {
  // An acceptable header is passed on whole, with its parameters, and is not cut at the semicolon.
  EXPECT_EQ(content_type_rule("application/pdf; charset=binary", "x"), "application/pdf; charset=binary");
  // Bytes outside ASCII make the rule drop the header and use the fallback.
  EXPECT_EQ(content_type_rule("text/pl\xc3\xa4in", "text/plain"), "text/plain");
  EXPECT_EQ(content_type_rule(std::nullopt, "application/octet-stream"), "application/octet-stream");
  // A header that is present but empty counts as given, so the result is empty and not the
  // fallback.
  EXPECT_EQ(content_type_rule("", "x"), "");
  EXPECT_EQ(content_type_rule("a/b;\tq=1", "x"), "a/b;\tq=1");

  struct Case {
    std::optional<std::string_view> header;
    std::string name;
  };
  // The value ends at a semicolon, and outer spaces and quotes are stripped, even doubled ones.
  // Inner text is kept as it stands: a b.txt keeps its space, and neither the backslash nor %20 is
  // decoded. An empty name is returned as empty, while a missing name, the filename* form or a
  // byte outside ASCII gives the fallback.
  const std::vector<Case> cases = {
      {"attachment; filename=\"report.pdf\"", "report.pdf"},
      {"inline; filename=a b.txt; size=3", "a b.txt"},
      {"attachment; filename*=UTF-8''r%C3%A9.pdf", "FALLBACK"},
      {"attachment; filename=\"\"", ""},
      {"attachment; filename=", ""},
      {"attachment; filename=\"r\xc3\xa9.pdf\"", "FALLBACK"},
      {"attachment; filename=x.txt filename=y.txt", "x.txt"},
      {"attachment; filename=  \"\"q.txt\"\"  ;", "q.txt"},
      {"attachment; filename=a\\\"b%20c", "a\\\"b%20c"},
      {std::nullopt, "FALLBACK"},
      {"attachment", "FALLBACK"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(file_name_rule(c.header, "FALLBACK"), c.name) << (c.header ? *c.header : "<none>");

  // At most eight bytes of the id are used, cut back to a whole character. In the third case the
  // two-byte letter fills bytes 8 and 9, so seven bytes remain; in the fourth a three-byte sign
  // starts at byte 7, so six remain.
  EXPECT_EQ(upload_fallback_name("0123456789"), "attachment-01234567");
  EXPECT_EQ(upload_fallback_name("abc"), "attachment-abc");
  EXPECT_EQ(upload_fallback_name("abcdefg\xc3\xa9xyz"), "attachment-abcdefg");
  EXPECT_EQ(upload_fallback_name("abcdef\xe2\x82\xac"), "attachment-abcdef");
}

TEST(FileRules, SaveNamesAndNumbers) {
  // Both slash kinds separate parts on this platform as well, and the last non-empty part wins, so
  // a path cannot lead out of the folder. When nothing usable is left, as with "..", "/" or a bare
  // drive, the name is "download".
  const std::vector<std::pair<std::string, std::string>> names = {
      {"notes.txt", "notes.txt"},
      {"../../.bashrc", ".bashrc"},
      {"..\\..\\x", "x"},
      {"C:\\dir\\f.txt", "f.txt"},
      {"", "download"},
      {".", "download"},
      {"..", "download"},
      {"/", "download"},
      {"C:", "download"},
      {"dir/", "dir"},
      {"a/b\\", "b"},
  };
  for (const auto& [in, out] : names) EXPECT_EQ(save_name(in), out) << in;
  // The number goes before the last dot, so archive.tar.gz keeps just .gz as its ending. A leading
  // dot does not start an ending: .env gets its number at the end.
  EXPECT_EQ(numbered_name("notes.txt", 1), "notes (1).txt");
  EXPECT_EQ(numbered_name("archive.tar.gz", 1), "archive.tar (1).gz");
  EXPECT_EQ(numbered_name(".env", 1), ".env (1)");
  EXPECT_EQ(numbered_name("name.", 2), "name (2).");
  EXPECT_EQ(numbered_name("data", 999), "data (999)");
}

class SaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so it needs a writable buffer that ends
    // with them.
    std::string t = (fs::temp_directory_path() / "tavro-save-XXXXXX").string();
    ASSERT_NE(mkdtemp(t.data()), nullptr);
    dir = t;
  }
  void TearDown() override { fs::remove_all(dir); }

  static ChunkSource pieces(std::vector<std::string> parts, std::optional<std::string> fail = std::nullopt) {
    // The lambda is not mutable, so its position lives behind a shared pointer, and copies of the
    // source go on from the same place.
    auto i = std::make_shared<std::size_t>(0);
    return [parts = std::move(parts), fail, i]() -> Result<std::optional<std::string>, std::string> {
      // The parts come first, one per call, then the error if one was given, otherwise an empty
      // optional that marks the end. With {"part"} and an error, the first call gives "part" and
      // the second fails.
      if (*i < parts.size()) return std::optional<std::string>(parts[(*i)++]);
      if (fail) return err(*fail);
      return std::optional<std::string>();
    };
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::set<std::string> listing() const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
  }

  fs::path dir;
};

TEST_F(SaveTest, FreeNamesAreNumberedAndNothingIsOverwritten) {
  auto first = save_exclusive(dir, "notes.txt", pieces({"ab", "c"}));
  ASSERT_TRUE(first) << first.error().text;
  EXPECT_EQ(*first, (dir / "notes.txt").string());
  EXPECT_EQ(read(*first), "abc");
  // The folders in the name are stripped before the free name is looked for, so this collides with
  // the first file and becomes number 1.
  auto second = save_exclusive(dir, "../../notes.txt", pieces({"x"}));
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, (dir / "notes (1).txt").string());
  EXPECT_EQ(read(dir / "notes.txt"), "abc");
  // Quote characters are ordinary in a file name, and a source without a single part still creates
  // an empty file.
  auto empty = save_exclusive(dir, "\"\"", pieces({}));
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, (dir / "\"\"").string());
  EXPECT_EQ(listing(), (std::set<std::string>{"notes.txt", "notes (1).txt", "\"\""}));
}

TEST_F(SaveTest, LinksAreNeverFollowed) {
  fs::path outside = dir / "outside";
  fs::create_directory(outside);
  fs::path downloads = dir / "dl";
  fs::create_directory(downloads);
  // A check that follows links would report this name as free, as its target does not exist, and
  // opening it for writing would create a file outside the folder.
  fs::create_symlink(outside / "target.txt", downloads / "a.txt");  // dangling
  fs::create_symlink(outside / "other.txt", downloads / "a (1).txt");
  std::ofstream(outside / "other.txt") << "keep";
  auto saved = save_exclusive(downloads, "a.txt", pieces({"new"}));
  ASSERT_TRUE(saved);
  // Both links count as taken names whether or not their targets exist, so the first free number
  // is 2.
  EXPECT_EQ(*saved, (downloads / "a (2).txt").string());
  EXPECT_FALSE(fs::exists(outside / "target.txt"));
  EXPECT_EQ(read(outside / "other.txt"), "keep");
  EXPECT_TRUE(fs::is_symlink(downloads / "a.txt"));
}

TEST_F(SaveTest, WhenAllNamesAreTakenNothingIsOverwritten) {
  std::ofstream(dir / "data") << "0";
  // With the plain name this fills 1000 names, up to the last number the saver tries.
  for (int n = 1; n <= 999; ++n) std::ofstream(dir / ("data (" + std::to_string(n) + ")")) << n;
  auto saved = save_exclusive(dir, "data", pieces({"new"}));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, SaveFailure::Kind::Write);
  EXPECT_EQ(read(dir / "data"), "0");
  // The count is still 1000, so no temporary file remained either.
  EXPECT_EQ(listing().size(), 1000u);
}

TEST_F(SaveTest, AFailedReadLeavesNoFile) {
  // The first part arrives before the error does, so the source fails once there is already
  // something to write.
  auto saved = save_exclusive(dir, "big.bin", pieces({"part"}, "error reading a body from connection"));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, SaveFailure::Kind::Read);
  // The source's error text reaches the caller unchanged, and its kind tells it apart from a
  // failure on the disk side.
  EXPECT_EQ(saved.error().text, "error reading a body from connection");
  EXPECT_TRUE(listing().empty());
}

TEST_F(SaveTest, AFolderThatCannotBeWrittenIsAWriteFailure) {
  // The missing folder is not created; the system's own message ends up in the error text.
  auto saved = save_exclusive(dir / "missing", "x", pieces({"a"}));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, SaveFailure::Kind::Write);
  EXPECT_NE(saved.error().text.find("No such file or directory"), std::string::npos) << saved.error().text;
}

TEST_F(SaveTest, ConcurrentSavesOfOneNameGiveTwoFiles) {
  for (int round = 0; round < 20; ++round) {
    // The async policy forces a thread of its own for each save. The default policy may put the
    // work off until get(), which would run the two one after the other and leave the race
    // untested.
    auto a = std::async(std::launch::async, [&] { return save_exclusive(dir, "same.txt", pieces({"a"})); });
    auto b = std::async(std::launch::async, [&] { return save_exclusive(dir, "same.txt", pieces({"b"})); });
    auto ra = a.get(), rb = b.get();
    ASSERT_TRUE(ra && rb);
    // Looking for a free name and creating it have to be one step; otherwise both threads could
    // pick same.txt, and one text would replace the other.
    EXPECT_NE(*ra, *rb);
    EXPECT_EQ(read(*ra), "a");
    EXPECT_EQ(read(*rb), "b");
    // Removing both files lets the next round race for the plain name again.
    fs::remove(*ra);
    fs::remove(*rb);
  }
  EXPECT_TRUE(listing().empty());
}

}  // namespace
}  // namespace tavro::chat
