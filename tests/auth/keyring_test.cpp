// The real keyring: gnome-keyring in a private D-Bus session (with_private_keyring.sh).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "auth/sealed_protector.h"
#include "auth/session_file.h"
#include "auth_testing.h"
#include "platform/linux/keyring_protector.h"

namespace tavro::auth::testing {
namespace {

TEST(RealKeyring, SessionRoundTripThroughGnomeKeyring) {
  // Never touch the keyring of the person running the suite by hand.
  if (!std::getenv("TAVRO_TEST_PRIVATE_KEYRING")) GTEST_SKIP() << "run through with_private_keyring.sh";
  Session s = sample_session(1'800'000'000, "keyring");
  {
    SealedProtector protector(std::make_shared<platform::KeyringKeyStore>());
    // Reading before any key exists makes no key and answers none.
    EXPECT_FALSE(protector.unprotect("TVP1............................").ok());
    auto saved = save_session_file(s, &protector);
    ASSERT_TRUE(saved.ok()) << saved.error();
  }
  std::string raw = read_file(session_path());
  EXPECT_EQ(raw.substr(0, 4), "TVP1");
  EXPECT_EQ(raw.find("access-keyring"), std::string::npos);
  // A new store (as after a restart) finds the same key in the keyring.
  SealedProtector again(std::make_shared<platform::KeyringKeyStore>());
  auto loaded = load_session_file(&again);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, s);
}

// The key is stored as hex_lower() writes it: a stored text in other digits is not ours.
TEST(RealKeyring, AStoredKeyNotInLowerCaseHexIsDamaged) {
  if (!std::getenv("TAVRO_TEST_PRIVATE_KEYRING")) GTEST_SKIP() << "run through with_private_keyring.sh";
  auto stored_key = [&](const std::string& hex) {
    EXPECT_TRUE(secret_password_store_sync(platform::session_key_schema(), SECRET_COLLECTION_DEFAULT, "test key",
                                           hex.c_str(), nullptr, nullptr, "purpose", platform::kSessionKeyPurpose,
                                           nullptr));
    return platform::KeyringKeyStore().key(false);
  };
  const std::string lower = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
  auto good = stored_key(lower);
  ASSERT_TRUE(good) << good.error();
  EXPECT_EQ(good->size(), 32u);
  EXPECT_EQ(static_cast<unsigned char>((*good)[31]), 0xFFu);
  std::string upper = lower;
  upper[62] = 'E';
  for (const std::string& bad : {upper, lower.substr(0, 62), lower + "00", std::string(63, 'a') + "g"}) {
    auto r = stored_key(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), "keyring: the stored key is damaged") << bad;
  }
}

}  // namespace
}  // namespace tavro::auth::testing
