#pragma once
// System-wide hotkeys. Implementations call their handler on the UI thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tavro::platform {

enum class KeyState { Pressed, Released };

// Super+Shift+L, in the accelerator form the facility takes.
inline constexpr std::string_view kDefaultHotkey = "<Super><Shift>L";

class Hotkey {
 public:
  virtual ~Hotkey() = default;
  // Registers `accelerator` system-wide. A key this facility already holds is refused
  // (registering twice would deliver each press twice); the error is the facility's text.
  virtual Result<void> register_hotkey(std::string_view accelerator) = 0;
};

using HotkeyHandler = std::function<void(std::string_view accelerator, KeyState)>;

// X11 key grabs through keybinder; call after gtk_init.
std::unique_ptr<Hotkey> make_system_hotkey(HotkeyHandler handler);

// Tells a held key's auto-repeat from a new press: a press that follows the previous one
// (repeat or not) by less than the window is a repeat.
class RepeatFilter {
 public:
  static constexpr std::int64_t kWindowMs = 750;
  bool is_new_press(std::int64_t now_ms) {
    bool fresh = !seen_ || now_ms - last_ms_ >= kWindowMs || now_ms < last_ms_;
    seen_ = true;
    last_ms_ = now_ms;
    return fresh;
  }

 private:
  bool seen_ = false;
  std::int64_t last_ms_ = 0;
};

}  // namespace tavro::platform
