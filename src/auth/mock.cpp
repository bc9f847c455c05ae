#include "auth/mock.h"

#include <openssl/rand.h>

#include <cstring>

#include <fmt/format.h>

namespace tavro::auth {
namespace {

void random_bytes(unsigned char* out, size_t n) {
  if (RAND_bytes(out, static_cast<int>(n)) != 1) {
    // The CSPRNG failing is not survivable for token-like values.
    std::abort();
  }
}

std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

void sipround(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
  v0 += v1;
  v1 = rotl(v1, 13);
  v1 ^= v0;
  v0 = rotl(v0, 32);
  v2 += v3;
  v3 = rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = rotl(v1, 17);
  v1 ^= v2;
  v2 = rotl(v2, 32);
}

}  // namespace

std::string uuid_v4() {
  unsigned char b[16];
  random_bytes(b, sizeof b);
  b[6] = (b[6] & 0x0F) | 0x40;
  b[8] = (b[8] & 0x3F) | 0x80;
  std::string hex;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) hex += '-';
    hex += fmt::format("{:02x}", b[i]);
  }
  return hex;
}

std::string uuid_v4_simple() {
  std::string s = uuid_v4();
  std::erase(s, '-');
  return s;
}

std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view data) {
  std::uint64_t v0 = 0x736f6d6570736575ULL ^ k0, v1 = 0x646f72616e646f6dULL ^ k1;
  std::uint64_t v2 = 0x6c7967656e657261ULL ^ k0, v3 = 0x7465646279746573ULL ^ k1;
  const size_t n = data.size();
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t m = 0;
    for (int k = 0; k < 8; ++k) m |= std::uint64_t{p[i + k]} << (8 * k);
    v3 ^= m;
    sipround(v0, v1, v2, v3);
    v0 ^= m;
  }
  std::uint64_t last = std::uint64_t{n & 0xFF} << 56;
  for (size_t k = 0; i + k < n; ++k) last |= std::uint64_t{p[i + k]} << (8 * k);
  v3 ^= last;
  sipround(v0, v1, v2, v3);
  v0 ^= last;
  v2 ^= 0xFF;
  for (int r = 0; r < 3; ++r) sipround(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

std::string mock_user_id(std::string_view email) {
  std::string data(email);
  data += '\xFF';
  return fmt::format("user_{:016x}", siphash13(0, 0, data));
}

UserInfo mock_user(std::string_view email) { return UserInfo{mock_user_id(email), std::string(email), std::nullopt}; }

std::string mock_otp_code() {
  unsigned char b[4];
  random_bytes(b, sizeof b);
  std::uint32_t v;
  std::memcpy(&v, b, sizeof v);
  return fmt::format("{:06}", v % 1000000);
}

void issue_mock_session(AuthState& st, AuthMode& mode, UserInfo user) {
  Session s{"access_" + uuid_v4(), "refresh_" + uuid_v4(), std::move(user),
            saturating_add(unix_now(st.clock()), kMockLifetime)};
  mode.current = s;
  save_or_log(st, s, "[auth] Failed to save session: ");
}

}  // namespace tavro::auth
