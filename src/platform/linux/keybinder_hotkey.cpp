#include <fmt/format.h>
#include <glib.h>
#include <keybinder.h>

#include <memory>
#include <set>
#include <vector>

#include "platform/hotkey.h"

namespace tavro::platform {

namespace {

// "<Super><Shift>L" -> "Super+Shift+L" for messages.
std::string display_name(std::string_view accel) {
  std::string out;
  for (char c : accel) {
    if (c == '<') continue;
    out += c == '>' ? '+' : c;
  }
  return out;
}

class KeybinderHotkey final : public Hotkey {
 public:
  explicit KeybinderHotkey(HotkeyHandler handler) : handler_(std::move(handler)) {}
  ~KeybinderHotkey() override {
    for (const auto& e : entries_) keybinder_unbind_all(e->accel.c_str());
  }

  Result<void> register_hotkey(std::string_view accelerator) override {
    std::string accel(accelerator);
    if (bound_.count(accel)) return err(fmt::format("Hotkey {} is already registered", display_name(accel)));
    // Raw key codes: with the default "cooked" matching an XKB display consumes Shift while
    // translating l to L, so no accelerator containing Shift would ever fire.
    static const bool initialised = (keybinder_init(), keybinder_set_use_cooked_accelerators(FALSE), true);
    (void)initialised;
    if (!keybinder_supported())
      return err(fmt::format("Failed to register hotkey {}: global hotkeys need an X11 display", display_name(accel)));
    auto entry = std::make_unique<Entry>(Entry{this, accel, {}});
    if (!keybinder_bind_full(accel.c_str(), &KeybinderHotkey::on_press, entry.get(), nullptr)) {
      return err(fmt::format("Failed to register hotkey {}: the key combination is taken or unavailable",
                             display_name(accel)));
    }
    bound_.insert(accel);
    entries_.push_back(std::move(entry));
    return {};
  }

 private:
  struct Entry {
    KeybinderHotkey* self;
    std::string accel;
    RepeatFilter repeats;
  };

  // keybinder reports presses only; a held key's auto-repeat is filtered out.
  static void on_press(const char*, void* data) {
    try {
      auto* e = static_cast<Entry*>(data);
      if (!e->repeats.is_new_press(g_get_monotonic_time() / 1000)) return;
      e->self->handler_(e->accel, KeyState::Pressed);
    } catch (...) {
    }
  }

  HotkeyHandler handler_;
  std::set<std::string> bound_;
  std::vector<std::unique_ptr<Entry>> entries_;
};

}  // namespace

std::unique_ptr<Hotkey> make_system_hotkey(HotkeyHandler handler) {
  return std::make_unique<KeybinderHotkey>(std::move(handler));
}

}  // namespace tavro::platform
