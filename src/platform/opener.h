#pragma once
// Opening an address with the user's default handler (browser, mail, dialer, file manager).
// Never through a shell.
#include <string>

#include "core/result.h"

namespace tavro::platform {

Result<void> open_with_default_handler(const std::string& uri);

}  // namespace tavro::platform
