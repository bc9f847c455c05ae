#pragma once
// A minimal WebDriver client for WebKitWebDriver on 127.0.0.1, with our own time-outs
// (session creation hangs for ever when the application does not allow automation).
#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tavro::e2e {

struct HttpAnswer {
  long status = 0;  // 0: no answer (refused, timed out)
  nlohmann::json body;
};

// WebDriver's code points of some special keys, UTF-8 encoded.
inline constexpr const char* kTab = "\uE004";
inline constexpr const char* kEnter = "\uE007";
inline constexpr const char* kEscape = "\uE00C";

class WebDriver {
 public:
  // Starts the driver on a free loopback port in a process group of its own, with `env`
  // added to its environment (the driver passes it on to the application), and waits for
  // /status. nullopt when it does not come up.
  static std::unique_ptr<WebDriver> start(const std::map<std::string, std::string>& env);
  ~WebDriver();  // ends the driver and everything it started

  // A session on `binary` started with `args`; nullopt on failure or after `timeout`.
  std::optional<std::string> new_session(const std::string& binary, const std::vector<std::string>& args,
                                         std::chrono::seconds timeout);
  bool delete_session(const std::string& session);

  HttpAnswer request(const std::string& method, const std::string& path, const nlohmann::json* body = nullptr,
                     std::chrono::seconds timeout = std::chrono::seconds(30));
  // What the driver said when it refused the last request (any answer but 200, or none): the
  // request, the status and the W3C error's error, message and stacktrace (else the body),
  // ending in a newline; empty when it took the last request. Every call passes through
  // request(), so an assertion on any of them streams this to tell a refusal of the driver
  // from a fault of the app.
  const std::string& refusal() const { return refusal_; }
  // The script's value; the script gets `args` and, for execute_async, a callback last.
  nlohmann::json execute(const std::string& session, const std::string& script,
                         const nlohmann::json& args = nlohmann::json::array());
  nlohmann::json execute_async(const std::string& session, const std::string& script,
                               const nlohmann::json& args = nlohmann::json::array());
  // The page's own bridge call, as the interface makes it (the reply is JSON text, parsed in
  // the page): the {ok, ...} answer, or {rejected} when the call is refused.
  nlohmann::json invoke(const std::string& session, const std::string& cmd,
                        const nlohmann::json& args = nlohmann::json::object());
  std::string url(const std::string& session);

  // Elements and input as a person gives it. `using` is a WebDriver locator strategy
  // ("css selector", "xpath"); the element's id, or nullopt when there is none.
  std::optional<std::string> find(const std::string& session, const std::string& using_, const std::string& value);
  bool click(const std::string& session, const std::string& element);
  // Key presses to whatever has the focus, one key at a time; special keys as WebDriver
  // code points (kTab, kEnter, ...).
  bool keys(const std::string& session, const std::string& text);
  // Lets go of the keys and buttons that actions left down. refusal() stays as it was: the run
  // before is the one a failure has to account for.
  bool release_actions(const std::string& session);

 private:
  WebDriver(pid_t pid, int port) : pid_(pid), port_(port) {}
  pid_t pid_;
  int port_;
  std::string refusal_;
};

// The window's close as the keyboard gives it (Ctrl+W) to the focused window titled "Tavro"
// (needs xdotool).
void request_close();
// The window (and with it the application) has gone: the session answers no script.
bool gone(WebDriver& d, const std::string& session);

}  // namespace tavro::e2e
