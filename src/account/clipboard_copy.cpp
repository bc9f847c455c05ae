#include "account/clipboard_copy.h"

#include <fmt/format.h>

#include <string>
#include <thread>

namespace tavro::account {

Result<void, CommandError> copy_with_timed_clear(platform::Clipboard& clipboard, std::string_view value,
                                                 std::chrono::milliseconds clear_after) {
  // A clipboard text ends at its first NUL: compare later with what was really placed, so a
  // value holding a NUL is still cleared.
  const std::string_view placed = value.substr(0, value.find('\0'));
  using Take = platform::Clipboard::Take;
  Take took = Take::Held;
  for (int attempt = 0; attempt < kClipboardAttempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(kClipboardRetryPause);
    took = clipboard.place_secret_text(placed);
    if (took != Take::Held) break;
  }
  if (took != Take::Placed)
    return err(CommandError::upstream(
        fmt::format("Clipboard write failed: {}", took == Take::Held ? kClipboardHeldText : kClipboardPlaceText)));

  clipboard.after(clear_after, [&clipboard, text = std::string(placed)] {
    // Read, compare and write within one callback: nothing of ours runs in between.
    clipboard.read_text([&clipboard, text](std::optional<std::string> now) {
      if (now && *now == text) clipboard.write_empty();
    });
  });
  return {};
}

}  // namespace tavro::account
