#pragma once
// Query strings as browsers write forms (application/x-www-form-urlencoded).
#include <string>
#include <string_view>

#include "http/client.h"

namespace tavro::http {

// A-Z a-z 0-9 * - . _ kept, space as "+", every other byte as upper-case %XX.
std::string query_component(std::string_view s);

// `url` with "?k=v&..." added (or "&..." when it has a query), before any fragment.
std::string with_query(std::string_view url, const Headers& pairs);

}  // namespace tavro::http
