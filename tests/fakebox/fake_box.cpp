/*
 * Runs a real loopback server whose answers come from the test's script. Each request is read into
 * a Recorded on its connection's own thread, then handle() stores it, picks the newest matching
 * route, waits at the gates held for it and hands the reply to the server library, which pulls
 * streamed bodies piece by piece. The box's mutex guards routes, holds, records and the stopping
 * flag; each Gate has a mutex of its own. Shutting down depends on order: waits are released
 * first, and only then are the threads joined.
 */
#include "fake_box.h"

#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace tavro::fakebox {
namespace {

std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// One thread per connection (stalled answers must not starve a pool), each one counted.
class ConnectionThreads : public httplib::TaskQueue {
 public:
  explicit ConnectionThreads(std::shared_ptr<std::atomic<int>> count) : count_(std::move(count)) {}

  void enqueue(std::function<void()> fn) override {
    count_->fetch_add(1);
    std::lock_guard lock(mu_);
    // Join the finished ones as we go so a long benchmark does not pile up threads.
    for (auto it = threads_.begin(); it != threads_.end();) {
      // The flag is the last thing a thread sets, so this join waits only for the thread to exit
      // and not for a connection still being served.
      if (it->second->load()) {
        it->first.join();
        it = threads_.erase(it);
      } else {
        ++it;
      }
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    threads_.emplace_back(std::thread([fn = std::move(fn), done] {
                            fn();
                            done->store(true);
                          }),
                          done);
  }

  void shutdown() override {
    std::vector<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> all;
    {
      // Swapped out under the lock and joined outside it. The joins last until every connection's
      // job returns, which is why FakeBox::stop() releases stalled and held answers beforehand.
      std::lock_guard lock(mu_);
      all.swap(threads_);
    }
    for (auto& t : all) t.first.join();
  }

 private:
  std::shared_ptr<std::atomic<int>> count_;
  std::mutex mu_;
  std::vector<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> threads_;
};

// Leaves the body to the caller, since it arrives differently per method. Without a "?" find()
// gives npos and the path is the whole target; "/v1/a?x=1" gives "/v1/a".
Recorded record(const httplib::Request& req) {
  Recorded rec;
  rec.method = req.method;
  rec.target = req.target;
  rec.path = req.target.substr(0, req.target.find('?'));
  for (const auto& [k, v] : req.headers) rec.headers.emplace_back(lower(k), v);
  return rec;
}

bool route_matches(const std::string& route, const std::string& path) {
  if (!route.empty() && route.back() == '*') return path.compare(0, route.size() - 1, route, 0, route.size() - 1) == 0;
  return route == path;
}

}  // namespace

std::optional<std::string> Recorded::header(const std::string& name) const {
  const std::string want = lower(name);
  for (const auto& [k, v] : headers) {
    if (k == want) return v;
  }
  return std::nullopt;
}

void Gate::open() {
  {
    std::lock_guard lock(mu_);
    open_ = true;
  }
  cv_.notify_all();
}

// `which` is a reference to reached_ or abandoned_, so the predicate reads the current count under
// the lock at each wake-up; a copy would never change.
bool Gate::wait_count(const std::size_t& which, std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return which >= n; });
}

std::size_t Gate::count(const std::size_t& which) const {
  std::lock_guard lock(mu_);
  return which;
}

bool Gate::overdue() const {
  std::lock_guard lock(mu_);
  return overdue_;
}

// Returns true when the answer may go out. Stopping outranks opening: a gate that is both open and
// stopped gives false.
bool Gate::pass(const std::string& what, const std::function<bool()>& connected) {
  // The connection belongs to the server library, which offers no wake-up when its peer
  // closes: a watched wait looks at it this often.
  constexpr std::chrono::milliseconds kWatchEvery{5};
  const auto deadline = std::chrono::steady_clock::now() + deadline_;
  auto released = [this] { return open_ || stopping_; };
  std::unique_lock lock(mu_);
  // Counted even when the gate is already open, so wait_reached() sees answers that pass straight
  // through too.
  ++reached_;
  cv_.notify_all();
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    const auto until = connected ? std::min(deadline, now + kWatchEvery) : deadline;
    if (cv_.wait_until(lock, until, released)) return !stopping_;
    if (std::chrono::steady_clock::now() >= deadline) break;
    if (!connected) continue;
    // The lock is dropped while the library is asked, so open(), stop() and the counters are not
    // blocked by it. The gate may open meanwhile, hence the second look at released(): such an
    // answer is not counted as abandoned, and the next turn of the loop returns at once.
    lock.unlock();
    const bool still = connected();
    lock.lock();
    if (!still && !released()) {
      ++abandoned_;
      cv_.notify_all();
      return false;
    }
  }
  // open_ stays false, so a later answer at this gate waits out a full deadline of its own.
  overdue_ = true;
  std::fprintf(stderr, "fake box: %s was held %lld ms at a gate the test never opened; answering it now\n",
               what.c_str(), static_cast<long long>(deadline_.count()));
  return true;
}

void Gate::stop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
}

FakeBox::FakeBox(FakeBoxOptions options) : options_(std::move(options)) {
  if (options_.tls) {
    cert_ = options_.cert ? *options_.cert : good_cert();
    server_ = std::make_unique<httplib::SSLServer>(cert_->cert.get(), cert_->key.get());
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  if (!server_->is_valid()) throw std::runtime_error("fake box: server set-up failed");
  // The library takes ownership of the queue. The counter is captured as a shared_ptr, so queue
  // and box count on the same number.
  server_->new_task_queue = [count = connections_] { return new ConnectionThreads(count); };
  // An idle kept-alive connection occupies its thread for about this one second at most, which
  // keeps the joins in stop() short.
  server_->set_keep_alive_timeout(1);
  // Without it a TLS answer written in pieces waits on delayed ACKs (about 40 ms a call).
  server_->set_tcp_nodelay(true);

  auto plain = [this](const httplib::Request& req, httplib::Response& res) {
    Recorded rec = record(req);
    rec.body = req.body;
    handle(rec, &res);
  };
  // With a content reader the library has not read the body yet, so it must be pulled here before
  // handle() records the request.
  auto with_body = [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    Recorded rec = record(req);
    if (req.is_multipart_form_data()) {
      reader(
          [&rec](const httplib::MultipartFormData& f) {
            rec.parts.push_back({f.name, f.filename, f.content_type, {}});
            return true;
          },
          [&rec](const char* data, size_t n) {
            // Content may come in several calls per part; the header callback has run before them,
            // so back() is the part being filled.
            rec.parts.back().bytes.append(data, n);
            return true;
          });
    } else {
      reader([&rec](const char* data, size_t n) {
        rec.body.append(data, n);
        return true;
      });
    }
    handle(rec, &res);
  };
  // The patterns take every path, leaving the choice of route to handle().
  server_->Get(".*", plain);
  server_->Options(".*", plain);
  server_->Post(".*", with_body);
  server_->Put(".*", with_body);
  server_->Patch(".*", with_body);
  server_->Delete(".*", with_body);

  int port = server_->bind_to_any_port("127.0.0.1");
  if (port <= 0) throw std::runtime_error("fake box: bind failed");
  port_ = static_cast<uint16_t>(port);
  // The raw pointer stays valid because stop(), which the destructor calls, joins this thread
  // before server_ is destroyed.
  listener_ = std::thread([s = server_.get()] { s->listen_after_bind(); });
  // stop() before the accept loop runs would be lost and the join would hang.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeBox::~FakeBox() { stop(); }

void FakeBox::stop() {
  std::vector<std::shared_ptr<Gate>> gates;
  {
    // Flag and copy are taken under one lock, matching pass(): an answer either sees stopping_ or
    // has its gate in this copy, so none is left waiting when the listener is joined. A second
    // call finds the listener no longer joinable and returns.
    std::lock_guard lock(mu_);
    stopping_ = true;
    gates = gates_;
  }
  cv_.notify_all();
  for (const auto& gate : gates) gate->stop();
  if (!listener_.joinable()) return;
  server_->stop();
  // The listener shuts the connection threads down (joins them) before it returns.
  listener_.join();
}

void FakeBox::on(const std::string& method, const std::string& path, Reply reply) {
  // Each request gets its own copy of the reply, because handle() moves the body and the pieces
  // out of it.
  on(method, path, Handler([reply = std::move(reply)](const Recorded&) { return reply; }));
}

void FakeBox::on(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard lock(mu_);
  routes_.emplace_back(method, path, std::move(handler));
}

std::shared_ptr<Gate> FakeBox::hold(const std::string& method, const std::string& path,
                                    std::chrono::milliseconds deadline) {
  auto gate = std::make_shared<Gate>(deadline);
  std::lock_guard lock(mu_);
  holds_.emplace_back(method, path, gate);
  return gate;
}

bool FakeBox::pass(const std::shared_ptr<Gate>& gate, const std::string& what, const std::function<bool()>& connected) {
  {
    std::lock_guard lock(mu_);
    if (stopping_) return false;
    if (std::find(gates_.begin(), gates_.end(), gate) == gates_.end()) gates_.push_back(gate);
  }
  // Waits without the box's lock; holding it would block recording, requests() and stop() for as
  // long as the gate is shut.
  return gate->pass(what, connected);
}

Reply FakeBox::json(int status, std::string body) {
  Reply r;
  r.status = status;
  r.content_type = "application/json";
  r.body = std::move(body);
  return r;
}

Reply FakeBox::text(int status, std::string body) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

Reply FakeBox::sse(std::vector<Step> steps, Reply::End end) {
  Reply r;
  r.content_type = "text/event-stream";
  r.chunks = std::move(steps);
  r.end = end;
  return r;
}

std::string FakeBox::url() const {
  return std::string(options_.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<Recorded> FakeBox::requests() const {
  std::lock_guard lock(mu_);
  return recorded_;
}

bool FakeBox::wait_for_requests(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return recorded_.size() >= n; });
}

// True when the full delay has passed, false when stopping cut it short.
bool FakeBox::sleep_unless_stopping(std::chrono::milliseconds d) {
  std::unique_lock lock(mu_);
  return !cv_.wait_for(lock, d, [this] { return stopping_; });
}

void FakeBox::wait_until_stopping() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return stopping_; });
}

void FakeBox::handle(const Recorded& rec, void* response) {
  auto& res = *static_cast<httplib::Response*>(response);
  Handler handler;
  std::vector<std::shared_ptr<Gate>> held;
  {
    std::lock_guard lock(mu_);
    recorded_.push_back(rec);
    for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
      if (std::get<0>(*it) == rec.method && route_matches(std::get<1>(*it), rec.path)) {
        // Copied out so that it runs without the lock; a handler can then call requests() or on()
        // without deadlocking.
        handler = std::get<2>(*it);
        break;
      }
    }
    for (const auto& [method, path, gate] : holds_)
      if (method == rec.method && route_matches(path, rec.path)) held.push_back(gate);
  }
  cv_.notify_all();
  // Gates are passed one after another in the order of their hold() calls, each with a fresh
  // deadline: two unopened 30 s gates delay the answer by 60 s.
  for (const auto& gate : held) {
    if (!pass(gate, rec.method + " " + rec.target)) {
      res.status = 500;
      return;
    }
  }
  // The handler runs only after the gates, so its reply reflects the state at opening time.
  Reply r = handler ? handler(rec) : text(404, "no route");
  if (r.head_delay.count() > 0 && !sleep_unless_stopping(r.head_delay)) {
    res.status = 500;
    return;
  }
  res.status = r.status;
  for (const auto& [k, v] : r.headers) res.set_header(k, v);

  // A repeated body takes precedence: `chunks` and `end` are not looked at here.
  if (r.repeat > 0) {
    auto piece = std::make_shared<std::string>(std::move(r.body));
    auto left = std::make_shared<uint64_t>(r.repeat);
    auto write = [piece, left](httplib::DataSink& sink) {
      if (*left == 0 || piece->empty()) return false;
      // An endless count is never lowered, so it never reaches zero.
      if (*left != Reply::kEndless) --*left;
      return sink.write(piece->data(), piece->size());
    };
    if (r.sized) {
      res.set_content_provider(piece->size() * r.repeat, r.content_type,
                               [write](size_t, size_t, httplib::DataSink& sink) { return write(sink); });
    } else {
      auto tail = std::make_shared<std::string>(std::move(r.tail));
      res.set_chunked_content_provider(r.content_type, [write, left, tail](size_t, httplib::DataSink& sink) {
        // With repeat 3, three calls write the body and the fourth writes the tail and ends the
        // chunked encoding.
        if (*left == 0) {
          if (!tail->empty() && !sink.write(tail->data(), tail->size())) return false;
          sink.done();
          return true;
        }
        return write(sink);
      });
    }
    return;
  }
  if (r.chunks.empty()) {
    if (r.end == Reply::End::Clean) {
      res.set_content(r.body, r.content_type);
      return;
    }
    // Promise one byte more than we send, then break off or go silent.
    auto body = std::make_shared<std::string>(std::move(r.body));
    // A 10-byte body is announced as 11: the first call sends 10 bytes, the next comes with offset
    // 10 and returns false, which closes the connection short.
    res.set_content_provider(body->size() + 1, r.content_type,
                             [this, body, end = r.end](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset < body->size()) {
                                 sink.write(body->data() + offset, body->size() - offset);
                                 return true;
                               }
                               if (end == Reply::End::Stall) wait_until_stopping();
                               return false;
                             });
    return;
  }
  // Held by shared_ptr because the provider runs after handle() has returned and keeps its
  // position between calls.
  auto chunks = std::make_shared<std::vector<Step>>(std::move(r.chunks));
  auto next = std::make_shared<size_t>(0);
  const std::string what = rec.method + " " + rec.target;
  res.set_chunked_content_provider(
      r.content_type, [this, chunks, next, end = r.end, what](size_t, httplib::DataSink& sink) {
        if (*next < chunks->size()) {
          const Step& step = (*chunks)[(*next)++];
          // `next` has already moved on, so the first piece is reported as "piece 1". If the box
          // stops while the client is still connected, `after` is not called.
          if (step.gate && !pass(step.gate, what + " (piece " + std::to_string(*next) + ")",
                                 [&sink] { return sink.is_writable(); })) {
            // The client left while the piece was held: it never went out.
            if (step.after && !sink.is_writable()) step.after(false);
            return false;
          }
          // The delay starts once the gate has let the piece through, not when the piece came up.
          if (step.delay.count() > 0 && !sleep_unless_stopping(step.delay)) return false;
          // An empty write would end the chunked body early.
          bool written = step.bytes.empty() || sink.write(step.bytes.data(), step.bytes.size());
          if (step.after) step.after(written);
          return written;
        }
        // Break returns false without done(), so the closing chunk is missing and the client can
        // tell that the body was cut off.
        if (end == Reply::End::Clean) {
          sink.done();
          return true;
        }
        if (end == Reply::End::Stall) wait_until_stopping();
        return false;
      });
}

}  // namespace tavro::fakebox
