/*
 * Checks how a session is saved to disk, read back and put in place at start-up. Most tests write
 * the session file, either through save_session_file or as raw bytes, and then look at what
 * load_session_file makes of it. They share one data directory, which the fixture empties before
 * each test, so a test may count entries or expect no file. The sign-in tests reach the same save
 * path through auth_password_login, where a failed save costs a log line and not the session. Some
 * tests change the process environment or standard error and put them back before their last
 * checks.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "auth/commands.h"
#include "auth/session_file.h"
#include "auth/startup.h"
#include "auth_testing.h"

namespace tavro::auth::testing {
namespace {

using namespace ::tavro::testing::matchers;

namespace fs = std::filesystem;

class SessionFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove(session_path());
    // Other tests leave things here, such as the planted link or stderr.txt. The entry count in
    // the round-trip test holds only in an empty directory.
    for (auto& e : fs::directory_iterator(data_dir())) fs::remove_all(e.path());
  }
  Harness h;
};

TEST_F(SessionFileTest, RoundTripIsSealedPrivateAndHoldsNoTokenText) {
  Session s = sample_session(1'700'000'900, "round");
  s.access_token = "AT-very-secret-access";
  s.refresh_token = "RT-very-secret-refresh";
  ASSERT_TRUE(save_session_file(s, h.protector.get()).ok());

  std::string raw = read_file(session_path());
  ASSERT_FALSE(raw.empty());
  // Plain records may begin with a brace or with white space, as the legacy test shows, so a
  // sealed file must begin with neither.
  EXPECT_NE(raw[0], '{');
  EXPECT_NE(raw[0], ' ');
  EXPECT_EQ(raw.substr(0, 4), "TVP1");
  EXPECT_EQ(raw.find("very-secret"), std::string::npos);
  EXPECT_EQ(raw.find("round@example.com"), std::string::npos);

  struct stat sb {};
  ASSERT_EQ(::stat(session_path().c_str(), &sb), 0);
  // The mask drops the file-type bits and leaves the permissions: read and write for the owner,
  // nothing for group or others.
  EXPECT_EQ(sb.st_mode & 0777, 0600u);
  // No temporary companion is left behind.
  size_t entries = 0;
  for (auto& e : fs::directory_iterator(data_dir())) (void)e, ++entries;
  EXPECT_EQ(entries, 1u);

  auto loaded = load_session_file(h.protector.get());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, s);
}

TEST_F(SessionFileTest, NamelessUserWritesNullAndReadsBackWithoutName) {
  Session s = sample_session(5, "x");
  s.user.name.reset();
  // The whole text is compared, so key order and spacing are fixed too. A missing name is written
  // as null, not left out.
  EXPECT_EQ(
      session_record_text(s),
      R"({"access_token":"access-x","refresh_token":"refresh-x","user":{"id":"u-x","email":"x@example.com","name":null},"expires_at_unix":5})");
  ASSERT_TRUE(save_session_file(s, h.protector.get()).ok());
  auto loaded = load_session_file(h.protector.get());
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(loaded->user.name);
}

// A plain record may have white space around it and unknown keys, both at the top level and inside
// the user. A user without a name key loads the same way as one whose name is null.
TEST_F(SessionFileTest, LegacyPlainJsonLoadsAndNextSaveSealsIt) {
  write_file(session_path(),
             "  \n{\"access_token\":\"a\",\"refresh_token\":\"r\",\"user\":{\"id\":\"i\",\"email\":\"e\",\"extra\":1},"
             "\"expires_at_unix\":42,\"unknown\":[1,2]}  \n");
  auto loaded = load_session_file(h.protector.get());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->access_token, "a");
  EXPECT_EQ(loaded->expires_at_unix, 42u);
  EXPECT_FALSE(loaded->user.name);

  ASSERT_TRUE(save_session_file(*loaded, h.protector.get()).ok());
  std::string raw = read_file(session_path());
  EXPECT_EQ(raw.substr(0, 4), "TVP1");
  auto again = load_session_file(h.protector.get());
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *loaded);
}

TEST_F(SessionFileTest, RefusedRecordsLoadAsNone) {
  const std::string user = R"("user":{"id":"i","email":"e"})";
  // Each record breaks one rule: empty or blank text, a repeated key at either level, text after
  // the object, an expiry that is not a plain unsigned integer, a required field missing or null,
  // a name of the wrong type, or bytes that are neither sealed nor JSON. Even 1e3, a whole number
  // in value, is refused for its form.
  const std::vector<std::string> cases = {
      "",
      "   \n\t ",
      R"({"access_token":"a","refresh_token":"r",)" + user + R"(,"expires_at_unix":1,"access_token":"b"})",
      R"({"access_token":"a","refresh_token":"r","user":{"id":"i","id":"j","email":"e"},"expires_at_unix":1})",
      R"({"access_token":"a","refresh_token":"r",)" + user + R"(,"expires_at_unix":1} x)",
      R"({"access_token":"a","refresh_token":"r",)" + user + R"(,"expires_at_unix":-1})",
      R"({"access_token":"a","refresh_token":"r",)" + user + R"(,"expires_at_unix":1.5})",
      R"({"access_token":"a","refresh_token":"r",)" + user + R"(,"expires_at_unix":1e3})",
      R"({"access_token":"a","refresh_token":"r",)" + user + R"(,"expires_at_unix":"1"})",
      R"({"access_token":"a","refresh_token":"r",)" + user + R"(,"expires_at_unix":18446744073709551616})",
      R"({"access_token":"a","refresh_token":"r","user":{"id":"i"},"expires_at_unix":1})",
      R"({"access_token":"a","refresh_token":null,)" + user + R"(,"expires_at_unix":1})",
      R"({"access_token":"a","refresh_token":"r","user":{"id":"i","email":"e","name":3},"expires_at_unix":1})",
      "TVP1 garbage that does not open",
      "\xff\xfe not json",
  };
  for (const auto& c : cases) {
    write_file(session_path(), c);
    EXPECT_FALSE(load_session_file(h.protector.get())) << c;
  }
  // The largest expiry is fine.
  write_file(session_path(),
             R"({"access_token":"a","refresh_token":"r",)" + user + R"(,"expires_at_unix":18446744073709551615})");
  // 18446744073709551615 is 2^64 - 1, the largest 64-bit unsigned value; the refused case above is
  // one more. This load also shows that the refusals come from the records and not from the path
  // or the protector.
  EXPECT_TRUE(load_session_file(h.protector.get()));
}

TEST_F(SessionFileTest, SealedFileDoesNotOpenWithAnotherKeyOrWithoutKeyring) {
  ASSERT_TRUE(save_session_file(sample_session(9), h.protector.get()).ok());
  auto other = std::make_shared<MemoryKeyStore>();
  // The key is set before the protector is built on this store, so opening fails because of a
  // different key and not a missing one.
  other->key_ = std::string(32, '\x11');
  SealedProtector wrong(other);
  EXPECT_FALSE(load_session_file(&wrong));
  SealedProtector none(std::make_shared<MemoryKeyStore>(false));
  EXPECT_FALSE(load_session_file(&none));
  EXPECT_FALSE(load_session_file(nullptr));
  // A flipped byte fails authentication.
  std::string raw = read_file(session_path());
  // One bit changes in the middle of the file, past the four-byte prefix. The right protector is
  // used for the load that follows, so only the changed bit can make it fail. This comes last
  // because the file is of no use afterwards.
  raw[raw.size() / 2] ^= 1;
  write_file(session_path(), raw);
  EXPECT_FALSE(load_session_file(h.protector.get()));
}

TEST_F(SessionFileTest, NoKeyringFailsClosedAndWritesNothing) {
  SealedProtector none(std::make_shared<MemoryKeyStore>(false));
  auto r = save_session_file(sample_session(9), &none);
  ASSERT_FALSE(r.ok());
  // rfind with position 0 matches only at the start, so this is a prefix test. The prefix names
  // the step that failed: sealing, before any file was made.
  EXPECT_EQ(r.error().rfind("protect: ", 0), 0u) << r.error();
  EXPECT_FALSE(fs::exists(session_path()));
  EXPECT_FALSE(save_session_file(sample_session(9), nullptr).ok());
  EXPECT_FALSE(fs::exists(session_path()));
}

TEST_F(SessionFileTest, PlantedLinkAtTemporaryNameIsNeverFollowed) {
  // The old fixed companion name must not be a way to write elsewhere.
  const std::string target = data_dir() + "/elsewhere";
  // The link's target must exist with known content: a save that wrote through the link would
  // replace "keep".
  write_file(target, "keep");
  fs::create_symlink(target, data_dir() + "/session.tmp");
  ASSERT_TRUE(save_session_file(sample_session(9), h.protector.get()).ok());
  EXPECT_EQ(read_file(target), "keep");
  EXPECT_TRUE(load_session_file(h.protector.get()));
}

// A directory the process cannot write to, even as root: procfs refuses new files.
TEST(SessionFileUnwritable, SignInStillSucceedsAndLogsTheExactLine) {
  Harness h;
  const char* saved = std::getenv("TAVRO_DATA_DIR");
  // The value is copied because the later setenv may invalidate the pointer that getenv returned.
  std::string restore = saved ? saved : "";
  std::string dir = data_dir() + "/ro";
  fs::create_directories(dir);
  ::chmod(dir.c_str(), 0500);
  if (::access(dir.c_str(), W_OK) == 0) dir = "/proc/self/fdinfo";  // root ignores modes
  setenv("TAVRO_DATA_DIR", dir.c_str(), 1);
  auto st = h.state(/*mock=*/true);
  auto r = auth_password_login(*st, "a@example.com", "pw");
  // The variable is restored before the first assertion on the result, since a failed ASSERT
  // leaves the test at once and later tests would inherit the unwritable directory.
  setenv("TAVRO_DATA_DIR", restore.c_str(), 1);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(auth_current(*st));
  auto lines = h.log->snapshot();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("[auth] Failed to save session: write: ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[0].back(), '\n');
}

TEST_F(SessionFileTest, NoKeyringSignInLogsProtectLineAndKeepsSessionInMemory) {
  Harness h2;
  // The store is made unavailable before the state is built and the sign-in tries to save. The log
  // line then starts with "protect:", where the unwritable directory gives "write:".
  h2.keys->available_ = false;
  auto st = h2.state(true);
  ASSERT_TRUE(auth_password_login(*st, "b@example.com", "pw").ok());
  EXPECT_TRUE(auth_current(*st));
  EXPECT_FALSE(fs::exists(session_path()));
  auto lines = h2.log->snapshot();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("[auth] Failed to save session: protect: ", 0), 0u) << lines[0];
}

// A saved session is loaded but not made current. While it is locked, the calls that need a
// session act as if there were none: nothing is fresh, a refresh is refused, and the snapshot
// reports no session with zero seconds left.
TEST_F(SessionFileTest, StartUpPutsTheSavedSessionInTheLockedSlot) {
  ASSERT_TRUE(save_session_file(sample_session(1'700'009'999), h.protector.get()).ok());
  auto st = start(h.protector, box::BoxStore::create());
  EXPECT_FALSE(auth_current(*st));
  EXPECT_TRUE(auth_is_locked(*st));
  EXPECT_FALSE(auth_ensure_fresh(*st));
  auto r = auth_refresh(*st);
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r, FailsWith("not_authenticated", "Not authenticated."));
  auto snap = auth_debug_snapshot(*st);
  EXPECT_FALSE(snap.has_session);
  EXPECT_EQ(snap.expires_in, 0u);
}

// Mock mode announces nothing: its only lines are the one-time codes and failed saves.
TEST_F(SessionFileTest, MockStartUpWritesNothingToStandardError) {
  const std::string err_path = data_dir() + "/stderr.txt";
  // Text buffered earlier is flushed to the real standard error first, or it would land in the
  // file and fail the test.
  std::fflush(stderr);
  const int saved = ::dup(2);
  const int file = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(file, 0);
  ::dup2(file, 2);
  ::setenv("TAVRO_AUTH_MODE", "mock", 1);
  auto st = start(h.protector, box::BoxStore::create());
  ::unsetenv("TAVRO_AUTH_MODE");
  // Flushed again while descriptor 2 still points at the file, so that buffered output from the
  // start-up is caught and not sent to the restored stream.
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  ::close(file);
  // Shows that mock mode was really on; without it an empty file would say nothing about that
  // mode.
  EXPECT_TRUE(st->lock()->mock);
  EXPECT_EQ(read_file(err_path), "");
}

// The match is case-sensitive, trims nothing and accepts no longer word. An unset variable, given
// as nullopt, also means no mock mode.
TEST(MockModeSwitch, OnlyExactMock) {
  EXPECT_TRUE(is_mock_mode("mock"));
  for (const char* v : {"Mock", "MOCK", "mock ", " mock", "", "mocks"}) EXPECT_FALSE(is_mock_mode(v)) << v;
  EXPECT_FALSE(is_mock_mode(std::nullopt));
}

}  // namespace
}  // namespace tavro::auth::testing
