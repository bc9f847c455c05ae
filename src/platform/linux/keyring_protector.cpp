#include "platform/linux/keyring_protector.h"

#include <libsecret/secret.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace tavro::platform {
namespace {

const SecretSchema* schema() {
  static const SecretSchema s = {
      "com.zentrilox.userapp.SessionKey",
      SECRET_SCHEMA_NONE,
      {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

constexpr const char* kPurpose = "session-file";

std::string to_hex(const unsigned char* b, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += digits[b[i] >> 4];
    out += digits[b[i] & 0xF];
  }
  return out;
}

bool from_hex(std::string_view hex, std::string& out) {
  auto val = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  if (hex.size() != 64) return false;
  out.clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = val(hex[i]), lo = val(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
  }
  return true;
}

std::string take_error(GError* e) {
  std::string msg = e && e->message ? e->message : "unknown keyring failure";
  if (e) g_error_free(e);
  return msg;
}

}  // namespace

Result<std::string> KeyringKeyStore::key(bool create) {
  std::lock_guard<std::mutex> g(mu_);
  if (!cached_.empty()) return cached_;

  GError* error = nullptr;
  gchar* found = secret_password_lookup_sync(schema(), nullptr, &error, "purpose", kPurpose, nullptr);
  if (error) return err("keyring: " + take_error(error));
  if (found) {
    std::string key;
    const bool ok = from_hex(found, key);
    secret_password_free(found);
    if (!ok) return err("keyring: the stored key is damaged");
    cached_ = key;
    return key;
  }
  if (!create) return err("keyring: no key");

  unsigned char raw[32];
  size_t got = 0;
  while (got < sizeof raw) {
    ssize_t n = ::getrandom(raw + got, sizeof raw - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return err(std::string("random: ") + std::strerror(errno));
    got += static_cast<size_t>(n);
  }
  std::string hex = to_hex(raw, sizeof raw);
  const bool stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "Tavro session key",
                                                 hex.c_str(), nullptr, &error, "purpose", kPurpose, nullptr);
  std::memset(hex.data(), 0, hex.size());
  if (!stored || error) return err("keyring: " + take_error(error));
  cached_.assign(reinterpret_cast<const char*>(raw), sizeof raw);
  std::memset(raw, 0, sizeof raw);
  return cached_;
}

}  // namespace tavro::platform
