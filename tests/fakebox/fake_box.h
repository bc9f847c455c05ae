#pragma once
// A scriptable box for tests: a real HTTP or HTTPS server (cpp-httplib) on an ephemeral
// 127.0.0.1 port that records every request and answers each route as the test scripted it.
//
//   FakeBox box({.tls = true});
//   box.on("GET", "/v1/models", FakeBox::json(200, R"({"data":[]})"));
//   ... client calls box.url() + "/v1/models" ...
//   EXPECT_EQ(box.requests().at(0).header("authorization"), "Bearer t");
//
// Handlers run on the box's threads until the box stops: what they share with the test is
// owned by them (captured by value, or a shared_ptr), or belongs to an owner that calls stop()
// first in its destructor.
//
// Unscripted routes answer 404 "no route". Routes match the raw path (the target before "?");
// a route ending in "*" matches every path with that prefix. Later registrations win.
//
// A test that must act while the box works holds the answer at a gate and opens it when done,
// rather than racing a delay:
//
//   auto deleting = box.hold("DELETE", "/v1/chat/uploads/*");
//   ... the page sends the delete ...
//   ASSERT_TRUE(deleting->wait_reached(1));   // the request is at the box, its answer held
//   ... the test does what it must while the work runs ...
//   deleting->open();                          // this answer and every later one go
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "test_cert.h"

namespace httplib {
class Server;
}

namespace tavro::fakebox {

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct RecordedPart {
  std::string name;
  std::string filename;
  std::string content_type;
  std::string bytes;
};

struct Recorded {
  std::string method;
  std::string target;  // raw request target: path and query as sent
  std::string path;    // raw path, without the query
  Pairs headers;       // names lower-cased
  std::string body;    // raw bytes (empty for multipart: see parts)
  std::vector<RecordedPart> parts;

  // First header of that (case-insensitive) name, or nullopt.
  std::optional<std::string> header(const std::string& name) const;
};

// Holds the box's answers until the test opens it (see FakeBox::hold, and Step::gate for a
// streamed answer held part way). Once open it stays open. An answer waits at most `deadline`:
// a test that forgets to open the gate gets the answer then, with a line on stderr that names
// the request, and overdue() true. A streamed answer held here also watches its connection: a
// client that closes it ends the wait, and counts in abandoned().
class Gate {
 public:
  explicit Gate(std::chrono::milliseconds deadline = std::chrono::seconds(30)) : deadline_(deadline) {}

  // Lets through the answers waiting and every later one.
  void open();
  // Waits until `n` answers have come to the gate (waiting or let through); false after `timeout`.
  bool wait_reached(std::size_t n = 1, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const {
    return wait_count(reached_, n, timeout);
  }
  std::size_t reached() const { return count(reached_); }
  // Waits until the clients of `n` streamed answers held here have closed their connections,
  // the gate still shut; false after `timeout`.
  bool wait_abandoned(std::size_t n = 1, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const {
    return wait_count(abandoned_, n, timeout);
  }
  std::size_t abandoned() const { return count(abandoned_); }
  // Whether an answer went through at the deadline, the gate still shut.
  bool overdue() const;

 private:
  friend class FakeBox;
  // Waits for open() or the deadline (true), or for the box to stop or, when `connected` is
  // given, for it to say the client has gone (false).
  bool pass(const std::string& what, const std::function<bool()>& connected = nullptr);
  // Ends every wait, now and later: the box stops.
  void stop();
  // One of the counts below, read or waited for under the lock.
  bool wait_count(const std::size_t& which, std::size_t n, std::chrono::milliseconds timeout) const;
  std::size_t count(const std::size_t& which) const;

  const std::chrono::milliseconds deadline_;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool open_ = false;
  bool stopping_ = false;
  bool overdue_ = false;
  std::size_t reached_ = 0;
  std::size_t abandoned_ = 0;
};

// One piece of a streamed body: wait at `gate` (when set), wait `delay`, then write `bytes`.
struct Step {
  std::string bytes;
  std::chrono::milliseconds delay{0};
  // Told whether `bytes` went out (false: the client had gone).
  std::function<void(bool written)> after;
  std::shared_ptr<Gate> gate;
};

struct Reply {
  enum class End {
    Clean,  // the body completes
    Break,  // the connection closes before the body is complete
    Stall,  // the body stays open and silent until the box is destroyed
  };
  int status = 200;
  Pairs headers;
  std::string content_type = "text/plain";
  std::string body;                         // sent with a Content-Length when `chunks` is empty
  std::vector<Step> chunks;                 // chunked encoding, written one by one
  std::chrono::milliseconds head_delay{0};  // before the status line
  End end = End::Clean;
  // A body too large to keep: `body` written `repeat` times (kEndless: without end), chunked,
  // or announced with its whole Content-Length when `sized`.
  uint64_t repeat = 0;
  bool sized = false;
  std::string tail;  // chunked `repeat` only: written once after the repeated body

  static constexpr uint64_t kEndless = ~uint64_t{0};
};

using Handler = std::function<Reply(const Recorded&)>;

struct FakeBoxOptions {
  bool tls = false;
  std::optional<TestCert> cert;  // default: good_cert()
};

class FakeBox {
 public:
  explicit FakeBox(FakeBoxOptions options = {});
  // Stops serving (see stop()).
  ~FakeBox();
  FakeBox(const FakeBox&) = delete;
  FakeBox& operator=(const FakeBox&) = delete;

  void on(const std::string& method, const std::string& path, Reply reply);
  void on(const std::string& method, const std::string& path, Handler handler);
  // Holds the answer to every request of `method` on `path` (matched as routes are) at the gate
  // it returns: the request is recorded when it comes, and its route answers once the gate opens.
  std::shared_ptr<Gate> hold(const std::string& method, const std::string& path,
                             std::chrono::milliseconds deadline = std::chrono::seconds(30));

  // Stops serving: refuses new connections, ends stalled and paced answers, and returns once no
  // handler runs any more. An owner whose handlers use its own members calls it first thing in
  // its destructor, before those members go. Idempotent; requests() still answers afterwards.
  void stop();

  static Reply json(int status, std::string body);
  static Reply text(int status, std::string body);
  // A text/event-stream answer written step by step.
  static Reply sse(std::vector<Step> steps, Reply::End end = Reply::End::Clean);

  uint16_t port() const { return port_; }
  // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT", without a trailing "/".
  std::string url() const;
  const TestCert& cert() const { return *cert_; }

  std::vector<Recorded> requests() const;
  // Accepted TCP connections (a TLS handshake that failed counts too).
  int connections() const { return connections_->load(); }
  // Waits until at least `n` requests were recorded (false after `timeout`).
  bool wait_for_requests(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

 private:
  void handle(const Recorded& rec, void* response);
  // Waits up to `d`, returning early (false) once the box is stopping.
  bool sleep_unless_stopping(std::chrono::milliseconds d);
  void wait_until_stopping();
  // Waits at `gate` for the request `what` (see Gate::pass); false once the box is stopping.
  bool pass(const std::shared_ptr<Gate>& gate, const std::string& what,
            const std::function<bool()>& connected = nullptr);

  FakeBoxOptions options_;
  std::optional<TestCert> cert_;
  std::unique_ptr<httplib::Server> server_;
  std::thread listener_;
  uint16_t port_ = 0;
  std::shared_ptr<std::atomic<int>> connections_ = std::make_shared<std::atomic<int>>(0);

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool stopping_ = false;
  std::vector<Recorded> recorded_;
  std::vector<std::tuple<std::string, std::string, Handler>> routes_;
  std::vector<std::tuple<std::string, std::string, std::shared_ptr<Gate>>> holds_;
  // Every gate an answer has waited at, opened for good when the box stops.
  std::vector<std::shared_ptr<Gate>> gates_;
};

// A box's answers that are no success, and the error every box call makes of each
// (status and body as the box sends them; code and message as the page gets them).
struct ErrorStatus {
  int status;
  std::string body;
  std::string code;
  std::string message;
};
inline const std::vector<ErrorStatus> kErrorStatuses = {
    {400, "bad thing", "bad_request", "bad thing"},
    {401, "", "unauthorized", "HTTP 401"},
    {402, "pay", "upstream_error", "pay"},
    {403, "no", "forbidden", "no"},
    {404, "", "not_found", "HTTP 404"},
    {404, "gone", "not_found", "gone"},
    {409, "exists", "upstream_error", "exists"},
    {304, "", "upstream_error", "HTTP 304"},
    {500, "  ", "upstream_error", "  "},
    {503, "\xFF", "upstream_error", "\xEF\xBF\xBD"},
};

}  // namespace tavro::fakebox
