#pragma once
// session.json: the signed-in session kept across runs, sealed by a DataProtector.
#include <optional>
#include <string>

#include "auth/session.h"
#include "core/result.h"
#include "platform/data_protection.h"

namespace tavro::auth {

inline constexpr std::string_view kSessionFile = "session.json";

// Seals the record and writes it whole through a fresh temporary file renamed over
// session.json (file mode 0600). Errors: the data directory's own texts, "protect: {}"
// (nothing is written: the tokens never reach the disk in clear), "write: {}", "rename: {}".
Result<void> save_session_file(const Session& s, platform::DataProtector* protector);

// The saved session, or none on any problem (missing, unreadable, not unsealable,
// not a valid record). A file whose first non-blank byte is "{" is the plain JSON of
// older versions and is read as it is.
std::optional<Session> load_session_file(platform::DataProtector* protector);

}  // namespace tavro::auth
