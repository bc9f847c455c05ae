#pragma once
// The data protector of this application: AES-256-GCM under a key from a SecretKeyStore.
//
// Layout: "TVP1" | 12-byte fresh nonce | ciphertext | 16-byte tag, the magic as
// additional data. The first byte is never "{" nor a blank, so a sealed file is never
// mistaken for the plain JSON that older versions wrote.
#include <memory>
#include <string>
#include <string_view>

#include "platform/data_protection.h"

namespace tavro::auth {

inline constexpr std::string_view kSealMagic = "TVP1";

// Pure sealing over a given 32-byte key (nonce from the OS CSPRNG).
Result<std::string> seal(std::string_view key, std::string_view plain);
Result<std::string> open_sealed(std::string_view key, std::string_view sealed);

class SealedProtector final : public platform::DataProtector {
 public:
  explicit SealedProtector(std::shared_ptr<platform::SecretKeyStore> keys) : keys_(std::move(keys)) {}
  Result<std::string> protect(std::string_view plain) override;
  Result<std::string> unprotect(std::string_view sealed) override;

 private:
  std::shared_ptr<platform::SecretKeyStore> keys_;
};

}  // namespace tavro::auth
