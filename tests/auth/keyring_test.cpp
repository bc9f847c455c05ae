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

}  // namespace
}  // namespace tavro::auth::testing
