#pragma once
// Media types for multipart parts: `type "/" subtype *( OWS ";" OWS name "=" value )`, where
// type, subtype and name are HTTP tokens and a value is a token or a quoted string. Control
// bytes (CR, LF and TAB included) are refused anywhere, so a part's header can never be split.
// A caller that refuses a type answers "Invalid mime type: " + kBuilderError.
//
//   is_media_type("text/plain; charset=utf-8")  -> true
//   is_media_type("")                           -> false
//   is_media_type("text")                       -> false
#include <string_view>

namespace tavro::http {

bool is_media_type(std::string_view text);

}  // namespace tavro::http
