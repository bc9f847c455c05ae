/*
 * Drives a browser window from the tests by running WebKitWebDriver as a child process and
 * speaking the W3C WebDriver protocol to it over loopback HTTP. start() must come first, then
 * new_session(), whose id the page calls put in their paths. Those calls go through request(),
 * which parses the reply and leaves in refusal_ why the latest one failed, so that text has to be
 * read before the next call. Closing by keyboard bypasses the driver and uses xdotool on the
 * display.
 */
#include "webdriver.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

namespace tavro::e2e {

namespace {

// Binding with sin_port left at 0 makes the kernel pick a free port, which getsockname reads back.
// The socket is closed again so that the driver can bind that port; 0 means failure.
int free_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

// libcurl may call this several times for one reply, hence the append. Returning anything but the
// full byte count would abort the transfer.
size_t collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// `text` cut to `limit` bytes (on a UTF-8 character's start), saying how long it was.
std::string shortened(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  // Steps back over continuation bytes (10xxxxxx). With limit 400 and a three-byte character at
  // bytes 399 to 401, end moves from 400 to 399 and the whole character is dropped.
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end) + "... (" + std::to_string(text.size()) + " bytes)";
}

// A refused request as refusal() tells it: the W3C error body's fields, else the body itself.
std::string describe_refusal(const std::string& method, const std::string& path, long status, const std::string& text,
                             CURLcode code) {
  const std::string request = method + " " + path;
  if (code != CURLE_OK) return "WebDriver gave no answer to " + request + ": " + curl_easy_strerror(code) + "\n";
  std::string out = "WebDriver refused " + request + ": HTTP " + std::to_string(status);
  // With exceptions off, text that is not JSON gives a discarded value, which the last branch
  // below reports as raw text.
  const nlohmann::json body = nlohmann::json::parse(text, nullptr, false);
  const nlohmann::json error = body.is_object() ? body.value("value", nlohmann::json()) : nlohmann::json();
  const auto field = [&error](const char* name) {
    auto it = error.find(name);
    return it != error.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  if (error.is_object() && !field("error").empty()) {
    out += ", error \"" + field("error") + "\", message \"" + shortened(field("message"), 1000) + "\"";
    if (!field("stacktrace").empty()) out += ", stacktrace \"" + shortened(field("stacktrace"), 400) + "\"";
  } else if (!body.is_discarded()) {
    out += ", body " + shortened(body.dump(), 400);
  } else {
    out += text.empty() ? ", empty body" : ", body \"" + shortened(text, 400) + "\"";
  }
  return out + "\n";
}

}  // namespace

std::unique_ptr<WebDriver> WebDriver::start(const std::map<std::string, std::string>& env) {
  int port = free_loopback_port();
  if (port == 0) return nullptr;
  pid_t pid = ::fork();
  if (pid < 0) return nullptr;
  // Parent and child both call setpgid, so the group exists whichever runs first. If the exec
  // fails, _exit ends the child without running the exit handlers copied from the test process.
  if (pid == 0) {
    ::setpgid(0, 0);
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    std::string port_arg = "--port=" + std::to_string(port);
    ::execlp("WebKitWebDriver", "WebKitWebDriver", port_arg.c_str(), "--host=local", nullptr);
    ::_exit(127);
  }
  ::setpgid(pid, pid);
  // From here d owns the child, so giving up below also ends the process group through the
  // destructor.
  std::unique_ptr<WebDriver> d(new WebDriver(pid, port));
  // A refused connection fails at once, so 100 tries with 50 ms pauses take about 5 s; a driver
  // that accepts but stays silent costs up to 1 s more per try.
  for (int i = 0; i < 100; ++i) {
    if (d->request("GET", "/status", nullptr, std::chrono::seconds(1)).status == 200) return d;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return nullptr;
}

// The negative pid signals the whole group, including processes the driver started that stayed in
// it. They get 200 ms to exit before SIGKILL. Reaping comes last, as the unreaped child keeps its
// pid from being reused while signals are sent.
WebDriver::~WebDriver() {
  ::kill(-pid_, SIGTERM);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ::kill(-pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

HttpAnswer WebDriver::request(const std::string& method, const std::string& path, const nlohmann::json* body,
                              std::chrono::seconds timeout) {
  HttpAnswer out;
  CURL* c = curl_easy_init();
  if (!c) {
    refusal_ = "WebDriver request " + method + " " + path + " not sent: no curl handle\n";
    return out;
  }
  std::string url = "http://127.0.0.1:" + std::to_string(port_) + path, text, payload;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count() * 1000));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &text);
  if (body) {
    // libcurl keeps only the pointer to this text, so payload is declared outside the block and
    // lives until the transfer is done.
    payload = body->dump();
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, payload.c_str());
  }
  CURLcode code = curl_easy_perform(c);
  if (code == CURLE_OK) {
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.status);
    out.body = nlohmann::json::parse(text, nullptr, false);
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(c);
  // Only 200 clears the message; any other status or a transport error replaces it.
  refusal_ = out.status == 200 ? std::string() : describe_refusal(method, path, out.status, text, code);
  return out;
}

// Yields nothing on a refusal, and also when a 200 reply carries no session id string; refusal_ is
// empty in the second case.
std::optional<std::string> WebDriver::new_session(const std::string& binary, const std::vector<std::string>& args,
                                                  std::chrono::seconds timeout) {
  nlohmann::json caps = {
      {"capabilities", {{"alwaysMatch", {{"webkitgtk:browserOptions", {{"binary", binary}, {"args", args}}}}}}}};
  HttpAnswer a = request("POST", "/session", &caps, timeout);
  if (a.status != 200) return std::nullopt;
  try {
    return a.body.at("value").at("sessionId").get<std::string>();
  } catch (...) {
    return std::nullopt;
  }
}

bool WebDriver::delete_session(const std::string& session) {
  return request("DELETE", "/session/" + session).status == 200;
}

// A script that fails still yields a value: the W3C error object found under "value". Null comes
// back when the reply is missing or not a JSON object, as well as for a script returning null.
nlohmann::json WebDriver::execute(const std::string& session, const std::string& script, const nlohmann::json& args) {
  nlohmann::json body = {{"script", script}, {"args", args}};
  HttpAnswer a = request("POST", "/session/" + session + "/execute/sync", &body);
  return a.body.is_object() ? a.body.value("value", nlohmann::json()) : nlohmann::json();
}

nlohmann::json WebDriver::execute_async(const std::string& session, const std::string& script,
                                        const nlohmann::json& args) {
  nlohmann::json body = {{"script", script}, {"args", args}};
  HttpAnswer a = request("POST", "/session/" + session + "/execute/async", &body);
  return a.body.is_object() ? a.body.value("value", nlohmann::json()) : nlohmann::json();
}

std::string WebDriver::url(const std::string& session) {
  HttpAnswer a = request("GET", "/session/" + session + "/url");
  // Indexing a missing "value" inserts null, which fails the string test and gives the empty
  // string.
  return a.body.is_object() && a.body["value"].is_string() ? a.body["value"].get<std::string>() : std::string();
}

std::optional<std::string> WebDriver::find(const std::string& session, const std::string& using_,
                                           const std::string& value) {
  nlohmann::json body = {{"using", using_}, {"value", value}};
  HttpAnswer a = request("POST", "/session/" + session + "/element", &body);
  if (a.status != 200 || !a.body.is_object() || !a.body["value"].is_object()) return std::nullopt;
  // An element reference is an object whose single key is a fixed W3C identifier, so the first
  // string value is the element's id.
  for (const auto& [key, id] : a.body["value"].items())
    if (id.is_string()) return id.get<std::string>();
  return std::nullopt;
}

bool WebDriver::click(const std::string& session, const std::string& element) {
  // The protocol wants a JSON object with a POST, so an empty one is sent.
  nlohmann::json body = nlohmann::json::object();
  return request("POST", "/session/" + session + "/element/" + element + "/click", &body).status == 200;
}

bool WebDriver::keys(const std::string& session, const std::string& text) {
  nlohmann::json steps = nlohmann::json::array();
  // One UTF-8 character per key.
  for (size_t i = 0; i < text.size();) {
    // Counts the bytes of one character: "é" is two bytes, so n becomes 2 and a single keyDown and
    // keyUp pair carries both.
    size_t n = 1;
    while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
    std::string key = text.substr(i, n);
    steps.push_back({{"type", "keyDown"}, {"value", key}});
    steps.push_back({{"type", "keyUp"}, {"value", key}});
    i += n;
  }
  nlohmann::json body = {{"actions", {{{"type", "key"}, {"id", "keyboard"}, {"actions", steps}}}}};
  return request("POST", "/session/" + session + "/actions", &body).status == 200;
}

bool WebDriver::release_actions(const std::string& session) {
  // request() overwrites refusal_, so the earlier text is put back and this cleanup does not hide
  // the failure a test has yet to report.
  std::string kept = refusal_;
  bool ok = request("DELETE", "/session/" + session + "/actions").status == 200;
  refusal_ = std::move(kept);
  return ok;
}

// The window's close as the keyboard gives it (Ctrl+W), with the window focused. The keys
// go in a second xdotool run, with no window named: a `key` chained after `search` aims at
// the found window and sends each event through XTEST only while that window has the
// focus, so once Ctrl+W had closed it the releases went to the closed window and Ctrl and W
// stayed held on the display, auto-repeating into every window shown there afterwards.
void request_close() {
  (void)std::system("xdotool search --sync --name '^Tavro$' windowfocus --sync >/dev/null 2>&1");
  (void)std::system("xdotool key ctrl+w");
}

// The window (and with it the application) has gone: the session answers no script.
bool gone(WebDriver& d, const std::string& session) {
  for (int i = 0; i < 50; ++i) {
    // Null from an unanswered request and an error object from a lost session both differ from 1,
    // so either counts as gone. The window gets about 5 s, plus the time of the requests.
    if (d.execute(session, "return 1") != 1) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// Sends a command to the page's native message handler and waits for its promise. A rejection is
// returned as an object with "rejected", so it ends the wait instead of running into the script
// timeout.
nlohmann::json WebDriver::invoke(const std::string& session, const std::string& cmd, const nlohmann::json& args) {
  static constexpr const char* kInvoke =
      "const done = arguments[arguments.length - 1];"
      "window.webkit.messageHandlers.tavro.postMessage(arguments[0])"
      "  .then(text => done(JSON.parse(text)), e => done({rejected: String(e)}));";
  // The one-element array makes the message arguments[0]; the driver appends its callback after
  // it, which the script takes as the last argument.
  return execute_async(session, kInvoke, nlohmann::json::array({{{"cmd", cmd}, {"args", args}}}));
}

}  // namespace tavro::e2e
