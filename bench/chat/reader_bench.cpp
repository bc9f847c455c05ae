// Two native paths of chat without a display, each beside its physical limit:
//   reader: a 50 MB server-sent-event answer of 100-byte events from the fake box over
//     loopback, through the real chat reader (client, line splitting, framing, JSON, the event
//     text) into a counting sink, beside a bare libcurl loop that only splits lines with memchr
//     and the HTTP client's next_line alone;
//   bytes: a 20 MiB file as the page sends and receives it (a JSON number list), decoded
//     natively from the message text (lifted out of the message, then read into a buffer) and
//     encoded into the answer text; time and peak memory against the size of the text.
// Usage: chat_reader_bench [runs] [bare|lines|ahead|reader] (default 5 runs of every side, in
// turns, medians printed; a side named runs that side alone, for a profiler; "ahead" is the
// read-ahead line reader alone, the reading thread's part of the chat reader).
#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "box/box_store.h"
#include "box/session_link.h"
#include "chat/commands.h"
#include "chat/event_json.h"
#include "chat/sse.h"
#include "chat/stream.h"
#include "core/bytes_json.h"
#include "core/json_write.h"
#include "fakebox/fake_box.h"
#include "http/client.h"
#include "http/global_init.h"
#include "http/read_ahead.h"
#include "ipc/args.h"
#include "ipc/byte_args.h"

namespace {

using Clock = std::chrono::steady_clock;
using tavro::fakebox::FakeBox;

constexpr std::size_t kTotal = 50u << 20;
constexpr std::size_t kEvent = 100;

std::string event_of(std::size_t i) {
  // A "stream" event as a box sends it (the answer's message id, then a few tokens of text),
  // its text padded to 100 bytes:
  // "event: stream\ndata: {"message_id":"<uuid>","content":"..."}\n\n".
  std::string head = "event: stream\ndata: {\"message_id\":\"0b7e2f4c-5a1d-4c3e-9f6b-2d8a7c1e5b90\",\"content\":\"";
  std::string tail = "\"}\n\n";
  std::string n = std::to_string(i);
  std::string pad(kEvent - head.size() - tail.size() - n.size(), 'x');
  return head + n + pad + tail;
}

double least(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The bare loop: one POST, the body split into lines with memchr, nothing else.
struct Bare {
  std::string buf;
  std::size_t lines = 0;
  static size_t write(char* data, size_t size, size_t n, void* self) {
    auto* b = static_cast<Bare*>(self);
    b->buf.append(data, size * n);
    std::size_t pos = 0;
    while (const void* lf = std::memchr(b->buf.data() + pos, '\n', b->buf.size() - pos)) {
      pos = static_cast<std::size_t>(static_cast<const char*>(lf) - b->buf.data()) + 1;
      ++b->lines;
    }
    b->buf.erase(0, pos);
    return size * n;
  }
};

double bare_run(const std::string& url) {
  Bare b;
  CURL* c = curl_easy_init();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, "{}");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Bare::write);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &b);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  auto t0 = Clock::now();
  curl_easy_perform(c);
  double s = std::chrono::duration<double>(Clock::now() - t0).count();
  curl_easy_cleanup(c);
  if (b.lines < kTotal / kEvent * 3) std::fprintf(stderr, "bare: only %zu lines\n", b.lines);
  return s;
}

// The HTTP client's part of the reader alone: the same POST through the real client, its lines
// counted, no framing. Read with next_line on this thread, or (`ahead`) by the read-ahead
// reader, the reading thread's part of the chat reader, taken as the chat reader takes them.
double lines_run(const std::string& url, bool ahead) {
  tavro::http::Request request;
  request.method = "POST";
  request.url = url;
  request.body = tavro::http::JsonBody{"{}"};
  auto t0 = Clock::now();
  auto response = tavro::http::Client().send(std::move(request));
  std::size_t lines = 0;
  if (response && ahead) {
    tavro::http::ReadAheadLines reader(std::move(response).value(), std::chrono::seconds(30));
    for (;;) {
      auto got = reader.next_lines();
      if (!got || !*got) break;
      lines += (*got)->size();
    }
  }
  while (response && !ahead) {
    auto line = response->next_line();
    if (!line || !*line) break;
    ++lines;
  }
  double s = std::chrono::duration<double>(Clock::now() - t0).count();
  if (lines < kTotal / kEvent * 3) std::fprintf(stderr, "%s: only %zu lines\n", ahead ? "ahead" : "lines", lines);
  return s;
}

double reader_run(tavro::box::BoxStore& store, const std::shared_ptr<tavro::chat::StreamRegistry>& registry) {
  struct Count {
    std::mutex mu;
    std::condition_variable cv;
    std::size_t events = 0;
    bool ended = false;
  };
  auto count = std::make_shared<Count>();
  struct Guard {
    std::shared_ptr<Count> c;
    ~Guard() {
      std::lock_guard l(c->mu);
      c->ended = true;
      c->cv.notify_all();
    }
  };
  auto guard = std::shared_ptr<Guard>(new Guard{count});
  auto t0 = Clock::now();
  // Counts what the reader sends; the stream's end drops it, and the guard with it.
  struct Counter final : tavro::Channel {
    explicit Counter(std::shared_ptr<Guard> g) : guard(std::move(g)) {}
    Sent send(std::string) override {
      ++guard->c->events;
      return Sent::Queued;
    }
    void send_last(std::string) override { ++guard->c->events; }
    void cut() override {}
    void close() override {}
    std::shared_ptr<Guard> guard;
  };
  auto id = tavro::chat::chat_stream_start(store, registry, {.thread_id = "t1", .content = "go"},
                                           std::make_shared<Counter>(guard));
  guard.reset();
  if (!id) return 0;
  std::unique_lock l(count->mu);
  count->cv.wait(l, [&] { return count->ended; });
  double s = std::chrono::duration<double>(Clock::now() - t0).count();
  if (count->events < kTotal / kEvent) std::fprintf(stderr, "reader: only %zu events\n", count->events);
  return s;
}

// A "Vm...:" figure of /proc/self/status, in KiB.
long status_kib(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string key;
  long v = 0;
  while (in >> key) {
    if (key == field) {
      in >> v;
      return v;
    }
  }
  return 0;
}
void reset_hwm() { std::ofstream("/proc/self/clear_refs") << "5"; }

void bytes_bench(int runs) {
  std::string file(20u << 20, '\0');
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>((i * 2654435761u) >> 13);
  std::string message = R"({"cmd":"chat_uploads_create","args":{"filename":"f.bin","mime":"","bytes":)" +
                        tavro::bytes_json(file) + R"(,"threadId":"t1"}})";
  const double text_mib = message.size() / 1048576.0;
  std::vector<double> decode_s, encode_s, peak_ratio, copy_s;
  for (int r = 0; r < runs; ++r) {
    long base = status_kib("VmRSS:");
    reset_hwm();
    auto t0 = Clock::now();
    auto lifted = tavro::ipc::lift_byte_arrays(message);
    auto args = nlohmann::json::parse(lifted->message)["args"];
    tavro::ipc::ArgReader reader("chat_uploads_create", args, nullptr, &lifted->bytes);
    // The download's answer takes the bytes over, as the command does.
    tavro::chat::DownloadedFile f{"f.bin", "application/octet-stream", reader.byte_string("bytes")};
    auto t1 = Clock::now();
    std::string answer = tavro::chat::downloaded_file_json(f);
    auto t2 = Clock::now();
    long peak = status_kib("VmHWM:") - base;
    if (f.bytes != file || answer.size() < message.size() - 200) std::fprintf(stderr, "bytes: mismatch\n");
    decode_s.push_back(std::chrono::duration<double>(t1 - t0).count());
    encode_s.push_back(std::chrono::duration<double>(t2 - t1).count());
    peak_ratio.push_back(peak / 1024.0 / text_mib);
  }
  for (int r = 0; r < runs; ++r) {
    // The floor of this machine: one copy of the text into fresh memory (measured apart, so
    // that its small pages do not break up the memory the codec's buffers take).
    auto c0 = Clock::now();
    std::string copy(message.begin(), message.end());
    copy_s.push_back(std::chrono::duration<double>(Clock::now() - c0).count());
    if (copy.size() != message.size()) return;
  }
  std::printf("bytes, 20 MiB file, JSON text %.1f MiB:\n", text_mib);
  std::printf("  native decode %.0f ms, encode %.0f ms, together %.0f ms (target < 300 ms)\n", median(decode_s) * 1e3,
              median(encode_s) * 1e3, (median(decode_s) + median(encode_s)) * 1e3);
  std::printf("  (one plain copy of the text into fresh memory takes %.0f ms here)\n", median(copy_s) * 1e3);
  std::printf("  peak memory above the message text: %.2fx the text (target < 4x)\n", median(peak_ratio));
}

void remove_dir(const std::string& dir) {
  std::string cmd = "rm -rf '" + dir + "'";
  (void)!std::system(cmd.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string only = argc > 2 ? argv[2] : "";
  tavro::http::global_init();
  ::unsetenv("TAVRO_BOX_URL");
  std::string dir = "/tmp/tavro-chat-bench-XXXXXX";
  if (!::mkdtemp(dir.data())) return 1;
  ::setenv("TAVRO_DATA_DIR", dir.c_str(), 1);
  struct Session : tavro::box::SessionLink {
    std::optional<std::string> fresh_access_token() override { return "t"; }
    void sign_out_locally() override {}
  };
  auto session = std::make_shared<Session>();
  auto store = tavro::box::BoxStore::create();
  store->attach_session(session);

  // The answer: a piece of about 1 MiB of whole events, written 50 times (chunked, one write
  // per piece). The box keeps the piece, not the 52 MB: a route of 52 MB of steps was copied
  // into fresh memory for every request, which took 0.15-0.5 s of each run here (page faults)
  // before the first byte, in both sides' times. The stream then just ends (no "end" event:
  // the reader's last event is its note that the answer ended early).
  std::string piece;
  for (std::size_t i = 0; piece.size() < (1u << 20); ++i) piece += event_of(i);
  const std::size_t pieces = (kTotal + piece.size() - 1) / piece.size();
  std::string body;  // the whole answer, for the framing measure below
  body.reserve(piece.size() * pieces);
  for (std::size_t i = 0; i < pieces; ++i) body += piece;
  tavro::fakebox::Reply answer = FakeBox::sse({});
  answer.body = piece;
  answer.repeat = pieces;
  FakeBox box;
  box.on("POST", "/v1/chat/threads/t1/messages", answer);
  ::setenv("TAVRO_BOX_URL", box.url().c_str(), 1);
  auto registry = std::make_shared<tavro::chat::StreamRegistry>();

  std::vector<double> bare, lines, ours;
  const std::string url = box.url() + "/v1/chat/threads/t1/messages";
  if (!only.empty()) {
    std::vector<double> times;
    for (int r = 0; r < runs; ++r)
      times.push_back(only == "bare"    ? bare_run(url)
                      : only == "lines" ? lines_run(url, false)
                      : only == "ahead" ? lines_run(url, true)
                                        : reader_run(*store, registry));
    std::printf("%s alone: median %.1f ms, fastest %.1f ms\n", only.c_str(), median(times) * 1e3, least(times) * 1e3);
    remove_dir(dir);
    return 0;
  }
  for (int r = 0; r <= runs; ++r) {  // run 0 warms up
    double b = bare_run(url);
    double l = lines_run(url, false);
    double o = reader_run(*store, registry);
    if (r > 0) {
      bare.push_back(b);
      lines.push_back(l);
      ours.push_back(o);
    }
  }
  const double mb = body.size() / 1e6, events = static_cast<double>(body.size() / kEvent);
  std::printf("stream reader, %.1f MB of %zu-byte events, medians of %d runs:\n", mb, kEvent, runs);
  std::printf("  bare libcurl + memchr: %7.1f MB/s %10.0f events/s\n", mb / median(bare), events / median(bare));
  std::printf("  client next_line only: %7.1f MB/s %10.0f events/s  (%.2fx the bare time)\n", mb / median(lines),
              events / median(lines), median(lines) / median(bare));
  std::printf("  chat reader:           %7.1f MB/s %10.0f events/s  (%.2fx the bare time; target within 1.5x)\n",
              mb / median(ours), events / median(ours), median(ours) / median(bare));
  // This VM's cores run at two speeds as the host schedules them; the fastest runs of each side
  // show what the code does when neither is slowed.
  std::printf("  fastest runs: chat reader %.2fx the bare loop, next_line %.2fx\n", least(ours) / least(bare),
              least(lines) / least(bare));
  // The framing and event writing alone, without the network: the reader's own CPU per event.
  {
    std::vector<double> per_event;
    std::size_t n = 0;
    for (int r = 0; r < runs; ++r) {
      auto t0 = Clock::now();
      tavro::chat::ChatSse sse;
      tavro::chat::EventWriter writer;
      std::size_t from = 0;
      n = 0;
      while (from < body.size()) {
        std::size_t lf = body.find('\n', from);
        if (auto e = sse.frame(std::string_view(body).substr(from, lf - from)))
          n += writer.write(e->data, e->type).has_value();
        from = lf + 1;
      }
      per_event.push_back(std::chrono::duration<double>(Clock::now() - t0).count() / static_cast<double>(n));
    }
    std::printf("  framing and event text alone: %.3f us per event (%zu events, median of %d)\n",
                median(per_event) * 1e6, n, runs);
  }
  bytes_bench(runs);
  remove_dir(dir);
  return 0;
}
