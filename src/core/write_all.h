#pragma once
// Writing a whole buffer to a descriptor: again after an interrupted or short write, until
// every byte is written or a write fails.
//
//   if (auto w = write_all(fd.get(), bytes); !w) return err("write: " + errno_text(w.error()));
#include <string_view>

#include "core/result.h"

namespace tavro {

// Nothing, or the errno of the write that failed (EIO for one that wrote nothing).
Result<void, int> write_all(int fd, std::string_view bytes);

}  // namespace tavro
