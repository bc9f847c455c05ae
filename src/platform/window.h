#pragma once
// The application's windows as the menu, hotkey and command handlers see them.
#include <string>
#include <string_view>

namespace tavro::platform {

class Window {
 public:
  virtual ~Window() = default;
  virtual void focus() = 0;
  virtual void unminimize() = 0;
  virtual void show() = 0;
  // Sends the event to the window's page (window.__TAVRO_IPC__.event(name, payload)).
  virtual void emit(std::string_view event, std::string payload_json) = 0;
};

class WindowLookup {
 public:
  virtual ~WindowLookup() = default;
  // nullptr when no window has that label.
  virtual Window* find_window(std::string_view label) = 0;
};

}  // namespace tavro::platform
