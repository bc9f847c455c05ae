/*
 * Converts a session to its record text and back, and adds lifetimes to clock times without
 * wrapping.
 */
#include "auth/session.h"
#include "core/json_write.h"

#include <limits>

namespace tavro::auth {

std::string session_record_text(const Session& s) { return json_text_of(s); }

std::optional<Session> parse_session_record(std::string_view text) {
  auto r = strict::decode_value(text, record_reader<Session>());
  if (!r) return std::nullopt;
  return std::move(r).value();
}

std::uint64_t saturating_add(std::uint64_t now, std::uint64_t seconds) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // Compared before adding, since the sum itself could wrap: ten below the top, 11 seconds give
  // the top.
  return seconds > kMax - now ? kMax : now + seconds;
}

}  // namespace tavro::auth
