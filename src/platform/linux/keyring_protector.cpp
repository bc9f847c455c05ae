/*
 * Hands out the 32-byte session key, read from the keyring on first use or, if the caller allows
 * it, made and stored there. key() holds one mutex from the cache test to the end, so two threads
 * cannot each make a key. Both keyring calls run on helper threads that may outlive the wait, so
 * those threads share ownership of what they use. The key is cached only after a good read or a
 * confirmed store, so a failure is tried afresh on the next call.
 */
#include "platform/linux/keyring_protector.h"

#include <libsecret/secret.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "core/os_error.h"
#include "core/random.h"
#include "core/text.h"
#include "core/unique_handle.h"
#include "platform/linux/deadline_call.h"
#include "platform/linux/gobject_ptr.h"

namespace tavro::platform {

// Static because a helper thread may still use it after its caller has given up. Changing the name
// or the attribute would leave keys already stored unfound.
const SecretSchema* session_key_schema() {
  static const SecretSchema s = {
      "com.zentrilox.userapp.SessionKey",
      SECRET_SCHEMA_NONE,
      {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &s;
}

namespace {

// The key as hex_lower() stored it: 64 lower-case digits, anything else is damage.
bool from_hex(std::string_view hex, std::string& out) {
  // Upper-case digits are refused before hex_digit() is asked, as the stored form has none.
  auto val = [](char c) { return c >= 'A' && c <= 'F' ? -1 : hex_digit(c); };
  if (hex.size() != 64) return false;
  out.clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = val(hex[i]), lo = val(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    // The pair "3f" gives 3 * 16 + 15 = 63.
    out += static_cast<char>(hi * 16 + lo);
  }
  return true;
}

// A secret as libsecret hands it out: cleared and freed with secret_password_free.
using SecretText = UniqueHandle<gchar, secret_password_free>;

std::string error_text(const GErrorPtr& e) { return e && e->message ? e->message : "unknown keyring failure"; }

// What a lookup found: the stored text, nothing, or the keyring's error.
struct Lookup {
  // At most one of the two is set; both empty means the keyring answered and has no such item.
  std::optional<std::string> error;
  std::optional<std::string> hex;
};

std::optional<Lookup> lookup_key() {
  return call_with_deadline<Lookup>(kKeyringDeadline, [](GCancellable* cancellable) {
    GError* raw = nullptr;
    SecretText found(
        secret_password_lookup_sync(session_key_schema(), cancellable, &raw, "purpose", kSessionKeyPurpose, nullptr));
    GErrorPtr error(raw);
    Lookup out;
    if (error)
      out.error = error_text(error);
    else if (found)
      out.hex = std::string(found.get());
    return out;
  });
}

// nullopt when stored; else the keyring's error.
std::optional<std::optional<std::string>> store_key(std::shared_ptr<std::string> hex) {
  // Three outcomes: an empty outer optional is no answer in time, an inner text is the keyring's
  // error, and an empty inner optional is success.
  return call_with_deadline<std::optional<std::string>>(kKeyringDeadline, [hex](GCancellable* cancellable) {
    GError* raw = nullptr;
    const bool stored =
        secret_password_store_sync(session_key_schema(), SECRET_COLLECTION_DEFAULT, "Tavro session key", hex->c_str(),
                                   cancellable, &raw, "purpose", kSessionKeyPurpose, nullptr);
    GErrorPtr error(raw);
    // Wiped here and not by the caller, because after a timeout libsecret may still be reading the
    // text.
    std::memset(hex->data(), 0, hex->size());
    if (!stored || error) return std::optional<std::string>(error_text(error));
    return std::optional<std::string>();
  });
}

// The text names the length of kKeyringDeadline, so the two must change together.
constexpr const char* kNoAnswer = "keyring: no answer within 5 seconds";

}  // namespace

Result<std::string> KeyringKeyStore::key(bool create) {
  std::lock_guard<std::mutex> g(mu_);
  if (!cached_.empty()) return cached_;

  std::optional<Lookup> found = lookup_key();
  if (!found) return err(kNoAnswer);
  if (found->error) return err("keyring: " + *found->error);
  if (found->hex) {
    std::string key;
    const bool ok = from_hex(*found->hex, key);
    // Wiped before the result is tested, so the damaged case clears it too.
    std::memset(found->hex->data(), 0, found->hex->size());
    if (!ok) return err("keyring: the stored key is damaged");
    cached_ = key;
    return key;
  }
  if (!create) return err("keyring: no key");

  unsigned char raw[32];
  if (auto got = try_random_bytes(raw); !got) return err(std::string("random: ") + errno_text(got.error()));
  auto stored = store_key(std::make_shared<std::string>(hex_lower(raw)));
  // The item may still have been written after the deadline. Nothing is cached, so the next call
  // looks it up before making another key.
  if (!stored) {
    std::memset(raw, 0, sizeof raw);
    return err(kNoAnswer);
  }
  if (*stored) {
    std::memset(raw, 0, sizeof raw);
    return err("keyring: " + **stored);
  }
  cached_.assign(reinterpret_cast<const char*>(raw), sizeof raw);
  std::memset(raw, 0, sizeof raw);
  return cached_;
}

}  // namespace tavro::platform
