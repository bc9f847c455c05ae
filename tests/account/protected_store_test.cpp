// The protected store with a keyring held in memory (the real keyring: keyring_test.cpp).
#include "account/protected_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "auth/sealed_protector.h"
#include "core/data_dir.h"
#include "fakebox/box_command_env.h"

namespace tavro::account {
namespace {

using namespace ::tavro::testing::matchers;

const std::string kKey(kPendingTokensKey);
// The inner token contains the word SECRET, which the round-trip test looks for in the raw file to
// show that the contents are not readable there.
const std::string kMap = R"({"https://mcp.example/x":{"token":"SECRET-TOKEN","extra_headers":{"X-A":"b"}}})";

// Holds one key in memory for the lifetime of the object. Stores that share the object can open
// each other's files; a second object gets a different key and cannot.
class MemoryKeys final : public platform::SecretKeyStore {
 public:
  explicit MemoryKeys(bool available) : available_(available) {}
  Result<std::string> key(bool create) override {
    if (!available_) return err("keyring: no Secret Service");
    // An empty keyring answers with an error unless the caller asks for creation, so merely
    // opening a file never brings a key into being.
    if (key_.empty() && !create) return err("keyring: no key");
    // The counter is shared by the instances in the process: the first key made is 32 times 'a',
    // the next 32 times 'b'. The tests with a foreign key depend on that difference.
    static char next = 'a';
    if (key_.empty()) key_ = std::string(32, next++);  // each keyring its own key
    return key_;
  }

 private:
  bool available_;
  std::string key_;
};

// Each call builds a new keyring, so calling protector(true) twice gives two keys. A test that
// reopens a file must keep one protector and hand it to both stores. With false the keyring
// refuses every request.
std::shared_ptr<platform::DataProtector> protector(bool keyring) {
  return std::make_shared<auth::SealedProtector>(std::make_shared<MemoryKeys>(keyring));
}

std::filesystem::path file() { return data_file_path(kProtectedStoreFile).value(); }

std::string read_file() {
  std::ifstream in(file(), std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class ProtectedStoreTest : public ::testing::Test {
 protected:
  // The tests share one file path, so a file left behind by an earlier test would be read by the
  // next.
  void SetUp() override { std::filesystem::remove(file()); }
};

TEST_F(ProtectedStoreTest, SealedRoundTripAndRemoval) {
  auto keys = protector(true);
  ProtectedStore store(keys);
  // With no file yet, get succeeds without a value; that case must stay apart from a file that
  // cannot be read.
  auto empty = store.get(kKey);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->value, std::nullopt);

  auto saved = store.set(kKey, kMap);
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->persisted);
  const std::string raw = read_file();
  EXPECT_EQ(raw.substr(0, 4), "TVP1");
  EXPECT_EQ(raw.find("SECRET"), std::string::npos);
  // The mask leaves the nine permission bits, so this demands exactly 0600: read and write for the
  // owner and nothing for group or others.
  EXPECT_EQ(std::filesystem::status(file()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  ProtectedStore again(keys);  // as after a restart
  auto loaded = again.get(kKey);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->value, kMap);
  EXPECT_TRUE(loaded->persisted);

  // Setting nullopt removes the value, and as it was the one stored value the file goes with it.
  ASSERT_TRUE(again.set(kKey, std::nullopt));
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_EQ(again.get(kKey)->value, std::nullopt);
}

// A missing keyring is not an error for the caller: set succeeds, reports persisted as false, and
// the value is served from the memory of that one store object.
TEST_F(ProtectedStoreTest, WithoutAKeyringTheValueLivesInMemoryOnly) {
  ProtectedStore store(protector(false));
  auto saved = store.set(kKey, kMap);
  ASSERT_TRUE(saved);
  EXPECT_FALSE(saved->persisted);
  EXPECT_FALSE(std::filesystem::exists(file()));
  auto loaded = store.get(kKey);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->value, kMap);
  EXPECT_FALSE(loaded->persisted);
  // Gone with the process.
  EXPECT_EQ(ProtectedStore(protector(false)).get(kKey)->value, std::nullopt);
  // Nor a store without any protector at all.
  EXPECT_FALSE(ProtectedStore(nullptr).set(kKey, "v")->persisted);
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(ProtectedStoreTest, TamperedOrForeignFilesAreRefused) {
  auto keys = protector(true);
  ProtectedStore store(keys);
  ASSERT_TRUE(store.set(kKey, kMap));
  std::string raw = read_file();
  // One flipped bit in the middle keeps the length and the leading marker intact, so the damage
  // shows only when the seal is checked.
  raw[raw.size() / 2] ^= 1;
  ASSERT_TRUE(replace_data_file(kProtectedStoreFile, raw));
  auto tampered = store.get(kKey);
  ASSERT_FALSE(tampered);
  EXPECT_EQ(tampered.error(),
            (CommandError{"storage_error", "Protected storage cannot be read: authentication failed"}));

  // Nor replaced or removed by a change: that stays in memory.
  EXPECT_FALSE(store.set(kKey, "new")->persisted);
  EXPECT_FALSE(store.set(kKey, std::nullopt)->persisted);
  EXPECT_EQ(read_file(), raw);

  // Readable JSON with the right key name is not accepted in place of a sealed file.
  ASSERT_TRUE(replace_data_file(kProtectedStoreFile, R"({"tavro.mcp.pending-personal-tokens":"clear"})"));
  EXPECT_THAT(ProtectedStore(keys).get(kKey), FailsWith("storage_error", _));
  // Sealed with another key (another user, a reset keyring).
  std::filesystem::remove(file());
  // The old file had to be deleted first, since a store does not write over one it cannot open.
  // The temporary keyring used here makes its own key and is gone after this statement, so keys
  // cannot open the result.
  ASSERT_TRUE(ProtectedStore(protector(true)).set(kKey, "x")->persisted);
  EXPECT_THAT(ProtectedStore(keys).get(kKey), FailsWith("storage_error", _));
}

// Run 1 seals, run 2 cannot open the file (no keyring service, or a keyring without this key),
// run 3 has the key again: what run 1 saved is still there.
TEST_F(ProtectedStoreTest, ARunThatCannotReadTheFileLeavesItForTheNext) {
  auto keys = protector(true);
  ASSERT_TRUE(ProtectedStore(keys).set(kKey, kMap)->persisted);
  const std::string sealed = read_file();
  // false is a keyring that fails outright, true a working one that has no key yet. The store must
  // treat both alike and leave the file as it is.
  for (bool keyring : {false, true}) {
    SCOPED_TRACE(keyring ? "keyring without the key" : "no keyring");
    ProtectedStore run2(protector(keyring));
    EXPECT_THAT(run2.get(kKey), FailsWith("storage_error", _));
    auto saved = run2.set(kKey, "A");
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->persisted);
    // Once set, the value in memory takes precedence over the unreadable file, so get no longer
    // fails. A removal is remembered in the same way: get then answers with no value instead of
    // the storage error.
    EXPECT_EQ(run2.get(kKey)->value, "A");
    auto removed = run2.set(kKey, std::nullopt);
    ASSERT_TRUE(removed);
    EXPECT_FALSE(removed->persisted) << "the file was not removed";
    EXPECT_EQ(run2.get(kKey)->value, std::nullopt);
    EXPECT_FALSE(run2.get(kKey)->persisted);
    EXPECT_EQ(read_file(), sealed);
  }
  auto run3 = ProtectedStore(keys).get(kKey);
  ASSERT_TRUE(run3);
  EXPECT_EQ(run3->value, kMap);
}

TEST_F(ProtectedStoreTest, OnlyTheOneKeyAndBoundedValues) {
  ProtectedStore store(protector(true));
  const CommandError unknown = CommandError::bad_request("Unknown protected storage key");
  EXPECT_EQ(store.get("tavro.other").error(), unknown);
  EXPECT_EQ(store.set("", "v").error(), unknown);
  // One byte past the limit is already refused, and none of the refusals in this test may leave a
  // file behind.
  EXPECT_EQ(store.set(kKey, std::string(kMaxProtectedValue + 1, 'x')).error(),
            CommandError::bad_request("Protected value too large"));
  EXPECT_FALSE(std::filesystem::exists(file()));
}

class ProtectedStoreCommands : public fakebox::BoxCommandTest {};

TEST_F(ProtectedStoreCommands, AnswersOnTheWire) {
  std::filesystem::remove(file());
  sign_in(false);  // no session needed
  ctx.protected_store = std::make_shared<ProtectedStore>(protector(true));
  // persisted is true although there is no value: the flag tells whether the answer matches what
  // is kept on disk, not whether something was found.
  EXPECT_EQ(call("protected_store_get", {{"key", kKey}}).json, R"({"value":null,"persisted":true})");
  EXPECT_EQ(call("protected_store_set", {{"key", kKey}, {"value", "{}"}}).json, R"({"persisted":true})");
  EXPECT_EQ(call("protected_store_get", {{"key", kKey}}).json, R"({"value":"{}","persisted":true})");
  EXPECT_THAT(call("protected_store_set", {{"key", "x"}, {"value", "{}"}}),
              FailsWith("bad_request", "Unknown protected storage key"));
  // A value of the wrong type fails while the arguments are decoded, and that reply is a bare JSON
  // string, hence the escaped quote at the start. rfind at position 0 is a prefix test; the rest
  // of the text is left open.
  auto refused = call("protected_store_set", {{"key", kKey}, {"value", 1}});
  EXPECT_EQ(refused.json.rfind("\"invalid args `value` for command `protected_store_set`: ", 0), 0u) << refused.json;
  EXPECT_EQ(call("protected_store_set", {{"key", kKey}}).json, R"({"persisted":true})");  // absent: removed
  EXPECT_FALSE(std::filesystem::exists(file()));
  ctx.protected_store = std::make_shared<ProtectedStore>(protector(false));
  EXPECT_EQ(call("protected_store_set", {{"key", kKey}, {"value", "{}"}}).json, R"({"persisted":false})");
}

}  // namespace
}  // namespace tavro::account
