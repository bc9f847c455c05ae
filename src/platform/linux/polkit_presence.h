#pragma once
// User presence through polkit: an action of our own whose defaults are auth_self for
// every kind of session, so each unlock asks the user to authenticate (the agent offers
// the fingerprint reader where PAM has one set up).
#include <chrono>
#include <string_view>

#include "platform/user_presence.h"

namespace tavro::platform {

inline constexpr const char* kUnlockAction = "com.zentrilox.userapp.unlock-session";
// Getting polkit's authority over the system bus.
inline constexpr std::chrono::seconds kPolkitConnectDeadline{5};
// The check, which includes the person answering the authentication prompt; past it the
// unlock fails (cancelling the prompt).
inline constexpr std::chrono::seconds kPolkitPromptDeadline{120};

class PolkitPresence final : public UserPresence {
 public:
  // The caption and message shown are the policy file's own (polkit honours a caller's
  // message only for privileged callers).
  bool verify(std::string_view caption, std::string_view message) override;
};

}  // namespace tavro::platform
