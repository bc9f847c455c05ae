#include "platform/linux/polkit_presence.h"

#include <polkit/polkit.h>
#include <unistd.h>

#include "platform/linux/deadline_call.h"
#include "platform/linux/gobject_ptr.h"

namespace tavro::platform {

bool PolkitPresence::verify(std::string_view, std::string_view) {
  // Reaching polkit on the system bus: a few seconds at most.
  std::optional<GObjectPtr<PolkitAuthority>> authority =
      call_with_deadline<GObjectPtr<PolkitAuthority>>(kPolkitConnectDeadline, [](GCancellable* cancellable) {
        GError* raw = nullptr;
        GObjectPtr<PolkitAuthority> a(polkit_authority_get_sync(cancellable, &raw));
        GErrorPtr error(raw);
        return a;
      });
  if (!authority || !*authority) return false;

  // The check itself waits for the person at the authentication prompt.
  std::shared_ptr<PolkitAuthority> shared(GObjectPtr<PolkitAuthority>::ref(authority->get()));
  std::optional<bool> authorised = call_with_deadline<bool>(kPolkitPromptDeadline, [shared](GCancellable* cancellable) {
    GObjectPtr<PolkitSubject> subject(polkit_unix_process_new_for_owner(getpid(), 0, getuid()));
    GError* raw = nullptr;
    GObjectPtr<PolkitAuthorizationResult> result(polkit_authority_check_authorization_sync(
        shared.get(), subject.get(), kUnlockAction, nullptr, POLKIT_CHECK_AUTHORIZATION_FLAGS_ALLOW_USER_INTERACTION,
        cancellable, &raw));
    GErrorPtr error(raw);
    // Only an explicit "authorised" counts: dismissed, no agent, unknown action and errors fail.
    return result && polkit_authorization_result_get_is_authorized(result.get());
  });
  return authorised.value_or(false);
}

}  // namespace tavro::platform
