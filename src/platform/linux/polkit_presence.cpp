#include "platform/linux/polkit_presence.h"

#include <polkit/polkit.h>
#include <unistd.h>

namespace tavro::platform {

bool PolkitPresence::verify(std::string_view, std::string_view) {
  GError* error = nullptr;
  PolkitAuthority* authority = polkit_authority_get_sync(nullptr, &error);
  if (!authority) {
    if (error) g_error_free(error);
    return false;
  }
  PolkitSubject* subject = polkit_unix_process_new_for_owner(getpid(), 0, getuid());
  PolkitAuthorizationResult* result = polkit_authority_check_authorization_sync(
      authority, subject, kUnlockAction, nullptr, POLKIT_CHECK_AUTHORIZATION_FLAGS_ALLOW_USER_INTERACTION, nullptr,
      &error);
  // Only an explicit "authorised" counts: dismissed, no agent, unknown action and errors fail.
  const bool ok = result && polkit_authorization_result_get_is_authorized(result);
  if (result) g_object_unref(result);
  if (error) g_error_free(error);
  g_object_unref(subject);
  g_object_unref(authority);
  return ok;
}

}  // namespace tavro::platform
