#pragma once
// The session key in the user's Secret Service keyring (GNOME Keyring, KWallet) via
// libsecret: 32 random bytes, stored hex-encoded under an item of our own schema.
#include <libsecret/secret.h>

#include <chrono>
#include <mutex>
#include <string>

#include "platform/data_protection.h"

namespace tavro::platform {

// How long one keyring call may take. Past it the key counts as unavailable: a save fails
// closed ("protect: keyring: ...") and the session stays in memory only.
inline constexpr std::chrono::seconds kKeyringDeadline{5};

// The keyring item that holds the key: this schema, with the attribute "purpose" set to
// kSessionKeyPurpose.
const SecretSchema* session_key_schema();
inline constexpr const char* kSessionKeyPurpose = "session-file";

class KeyringKeyStore final : public SecretKeyStore {
 public:
  Result<std::string> key(bool create) override;

 private:
  std::mutex mu_;
  std::string cached_;  // once read or made, kept for the life of the process
};

}  // namespace tavro::platform
