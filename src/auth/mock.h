#pragma once
// Mock mode: sign-ins answered without a box (TAVRO_AUTH_MODE=mock).
#include <cstdint>
#include <string>
#include <string_view>

#include "auth/auth_state.h"
#include "core/random.h"

namespace tavro::auth {

inline constexpr std::uint64_t kMockLifetime = 900;
inline constexpr std::string_view kMockDomain = "mock.tavro.invalid";

// A version-4 UUID (core/random.h) as 32 hex digits.
std::string uuid_v4_simple();

// 64-bit SipHash-1-3 with the given keys (OpenSSL's).
std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view data);

// "user_" + 16 hex digits of SipHash-1-3 (keys 0, 0) over the address bytes and 0xFF.
std::string mock_user_id(std::string_view email);
UserInfo mock_user(std::string_view email);

// Six decimal digits from a random u32.
std::string mock_otp_code();

// A fresh "access_"/"refresh_" session of `user`, 900 s, made current and saved.
void issue_mock_session(AuthState& st, AuthMode& mode, UserInfo user);

}  // namespace tavro::auth
