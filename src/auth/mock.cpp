#include "auth/mock.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "core/unique_handle.h"

namespace tavro::auth {

std::string uuid_v4_simple() {
  std::string s = uuid_v4();
  std::erase(s, '-');
  return s;
}

// SipHash with one compression and three finalization rounds. Both key halves go in, and the
// result comes out, lowest byte first, so the value is the same on any machine.
std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view data) {
  unsigned char key[16];
  for (int i = 0; i < 8; ++i) {
    key[i] = static_cast<unsigned char>(k0 >> (8 * i));
    key[8 + i] = static_cast<unsigned char>(k1 >> (8 * i));
  }
  size_t size = 8;
  unsigned c_rounds = 1, d_rounds = 3;
  // The parameters hold pointers to these locals, which must therefore live until EVP_MAC_init has
  // read them.
  OSSL_PARAM params[] = {OSSL_PARAM_construct_size_t(OSSL_MAC_PARAM_SIZE, &size),
                         OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_C_ROUNDS, &c_rounds),
                         OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_D_ROUNDS, &d_rounds), OSSL_PARAM_construct_end()};
  UniqueHandle<EVP_MAC, EVP_MAC_free> mac(EVP_MAC_fetch(nullptr, "SIPHASH", nullptr));
  UniqueHandle<EVP_MAC_CTX, EVP_MAC_CTX_free> ctx(mac ? EVP_MAC_CTX_new(mac.get()) : nullptr);
  unsigned char out[8];
  size_t out_len = 0;
  if (!ctx || EVP_MAC_init(ctx.get(), key, sizeof key, params) != 1 ||
      EVP_MAC_update(ctx.get(), reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1 ||
      EVP_MAC_final(ctx.get(), out, &out_len, sizeof out) != 1 || out_len != sizeof out) {
    // OpenSSL's default provider always has SipHash; without it the installation is broken.
    std::fprintf(stderr, "OpenSSL has no SipHash\n");
    std::abort();
  }
  std::uint64_t v = 0;
  // Output bytes 02 01 followed by zeros give 0x0102, that is 258.
  for (int i = 0; i < 8; ++i) v |= std::uint64_t{out[i]} << (8 * i);
  return v;
}

std::string mock_user_id(std::string_view email) {
  std::string data(email);
  // This byte occurs in no UTF-8 text. It is part of the hashed data, so dropping it would change
  // every id.
  data += '\xFF';
  return fmt::format("user_{:016x}", siphash13(0, 0, data));
}

UserInfo mock_user(std::string_view email) { return UserInfo{mock_user_id(email), std::string(email), std::nullopt}; }

std::string mock_otp_code() {
  unsigned char b[4];
  random_bytes(b);
  std::uint32_t v;
  std::memcpy(&v, b, sizeof v);
  // Keeps the last six decimal digits and pads with zeros: 1234000042 becomes "000042".
  return fmt::format("{:06}", v % 1000000);
}

void issue_mock_session(AuthState& st, AuthMode& mode, UserInfo user) {
  // The sum stops at the largest value instead of wrapping round to an expiry in the past.
  Session s{"access_" + uuid_v4(), "refresh_" + uuid_v4(), std::move(user),
            saturating_add(unix_now(st.clock()), kMockLifetime)};
  // Passed as a copy, because save_or_log still needs `s` afterwards.
  begin_session(mode, s);
  save_or_log(st, s, "[auth] Failed to save session: ");
}

}  // namespace tavro::auth
