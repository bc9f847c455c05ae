#pragma once
// Links the page may hand to the system's default handler, and the navigation the main
// view accepts.
#include <string_view>

namespace tavro::shell {

inline constexpr std::string_view kAppOrigin = "tavro://localhost";

// The open operation's pattern "^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+" with Unicode
// word characters.
bool is_openable_link(std::string_view url);

// Whether `uri` is a page of the application's own origin (any path, query or fragment).
bool is_app_origin(std::string_view uri);

// Whether the main view may navigate to `uri`: its own origin, blobs it made, and the
// empty documents of frames. Everything else (other sites, dropped files) is refused.
bool is_allowed_navigation(std::string_view uri);

}  // namespace tavro::shell
