#pragma once
// Per-user protection of secrets at rest (the session file, pending credentials).
// A protector seals bytes so that only this user on this machine can open them again;
// it fails closed: when it cannot protect, callers store nothing rather than clear text.
#include <string>
#include <string_view>

#include "core/result.h"

namespace tavro::platform {

class DataProtector {
 public:
  virtual ~DataProtector() = default;
  // Sealed bytes, or an error text saying why nothing could be sealed.
  virtual Result<std::string> protect(std::string_view plain) = 0;
  // The plain bytes, or an error text (wrong key, damaged data, no key).
  virtual Result<std::string> unprotect(std::string_view sealed) = 0;
};

// Where the key of a sealing protector lives: a random 256-bit key kept in the user's
// keyring, made on first use.
class SecretKeyStore {
 public:
  virtual ~SecretKeyStore() = default;
  // The 32 raw key bytes. create=false answers an error when no key exists yet (reading
  // a file must never make a new key, which could never open it).
  virtual Result<std::string> key(bool create) = 0;
};

}  // namespace tavro::platform
