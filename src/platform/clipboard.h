#pragma once
// The system clipboard as the timed copy of a secret needs it. Every call belongs on the UI
// thread (GTK owns the clipboard there); callbacks run there too.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tavro::platform {

class Clipboard {
 public:
  enum class Take {
    Placed,  // the clipboard holds `text` and nothing else
    Held,    // another program holds the clipboard right now; try again later
    Failed,  // the text could not be placed
  };
  virtual ~Clipboard() = default;

  // One attempt to take the clipboard and place `text` as its only content, offered as text
  // and marked so that clipboard managers that honour the mark keep no history of it.
  virtual Take place_secret_text(std::string_view text) = 0;
  // Reads the clipboard's text (cut at the first NUL) and passes it to `done`, or nullopt when
  // it holds no text. `done` may run later, from the main loop.
  virtual void read_text(std::function<void(std::optional<std::string>)> done) = 0;
  // Replaces everything the clipboard holds with the empty text.
  virtual void write_empty() = 0;
  // Runs `task` once after `delay` on the UI thread (a main-loop timer); never cancelled.
  virtual void after(std::chrono::milliseconds delay, std::function<void()> task) = 0;
};

// The GTK clipboard (the CLIPBOARD selection of the default display). Created on the UI thread.
std::unique_ptr<Clipboard> make_system_clipboard();

}  // namespace tavro::platform
