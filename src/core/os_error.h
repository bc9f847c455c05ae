#pragma once
// The system's texts for errno values, safe on any thread (std::strerror shares one buffer).
//
//   errno_text(ENOENT)      // "No such file or directory"
//   os_error_text(ENOENT)   // "No such file or directory (os error 2)"
#include <string>

namespace tavro {

std::string errno_text(int e);
// The text with its number, as file and socket errors are shown.
std::string os_error_text(int e);

}  // namespace tavro
