// The protected store through the real keyring: gnome-keyring in a private D-Bus session
// (tests/auth/with_private_keyring.sh), sealed with the same key as session.json.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "account/protected_store.h"
#include "auth/sealed_protector.h"
#include "core/data_dir.h"
#include "platform/linux/keyring_protector.h"

namespace tavro::account {
namespace {

TEST(RealKeyring, ProtectedStoreRoundTripThroughGnomeKeyring) {
  if (!std::getenv("TAVRO_TEST_PRIVATE_KEYRING")) GTEST_SKIP() << "run through with_private_keyring.sh";
  const std::string key(kPendingTokensKey);
  {
    ProtectedStore store(std::make_shared<auth::SealedProtector>(std::make_shared<platform::KeyringKeyStore>()));
    auto saved = store.set(key, R"({"https://x":{"token":"KEYRING-SECRET"}})");
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_TRUE(saved->persisted);
  }
  std::ifstream in(data_file_path(kProtectedStoreFile).value(), std::ios::binary);
  std::ostringstream raw;
  raw << in.rdbuf();
  EXPECT_EQ(raw.str().substr(0, 4), "TVP1");
  EXPECT_EQ(raw.str().find("KEYRING-SECRET"), std::string::npos);

  // A new process's store finds the key again; the session file's protector opens it too.
  ProtectedStore again(std::make_shared<auth::SealedProtector>(std::make_shared<platform::KeyringKeyStore>()));
  auto loaded = again.get(key);
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(loaded->value, R"({"https://x":{"token":"KEYRING-SECRET"}})");
  EXPECT_TRUE(loaded->persisted);
}

}  // namespace
}  // namespace tavro::account
