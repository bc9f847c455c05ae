#pragma once
// Copying a secret (a new API key) to the clipboard for a limited time: the text is placed,
// and after the delay the clipboard is emptied if it still holds that text. Each copy has its
// own clean-up, never cancelled or extended by a later copy; the clean-up holds the only copy
// of the text and drops it when it has run. Nothing here is logged.
//
//   auto r = copy_with_timed_clear(clipboard, key);   // UI thread
//   // r: ok, or {"upstream_error", "Clipboard write failed: ..."}
#include <chrono>
#include <string_view>

#include "core/command_error.h"
#include "core/result.h"
#include "platform/clipboard.h"

namespace tavro::account {

inline constexpr std::chrono::milliseconds kClipboardClearDelay{30000};
inline constexpr int kClipboardAttempts = 6;
inline constexpr std::chrono::milliseconds kClipboardRetryPause{5};

inline constexpr std::string_view kClipboardHeldText =
    "The native clipboard is not accessible due to being held by another party.";
inline constexpr std::string_view kClipboardPlaceText =
    "Unknown error while interacting with the clipboard: Could not place the specified text to the clipboard";

// Places `value` up to its first NUL (what a clipboard text can hold, and so what the clean-up
// compares with), trying six times 5 ms apart while another program holds the clipboard, then
// schedules the clean-up after `clear_after`. Failures: "upstream_error" with
// "Clipboard write failed: " and kClipboardHeldText or kClipboardPlaceText; nothing is then
// scheduled. UI thread.
Result<void, CommandError> copy_with_timed_clear(platform::Clipboard& clipboard, std::string_view value,
                                                 std::chrono::milliseconds clear_after = kClipboardClearDelay);

}  // namespace tavro::account
