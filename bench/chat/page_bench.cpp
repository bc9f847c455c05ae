// Box to page, in the real window: events written by a box to events seen by the page through
// the real bridge, channel and chat commands (p50/p99 at 200 events/s; a 100,000-event burst
// with the main loop's stalls), chat_stream_stop to the page's "done" while the box trickles,
// and a 20 MiB file each way through the bridge with this process's peak resident size above its
// start; then memory: this process's resident size
// before, after each of several large streams and settled, and a box that writes as fast as it
// can (the start's answer, memory while it floods, stop's answer and the "done" after it). The box is a cpp-httplib
// server in this process that writes its clock (steady, in µs) into each event; the page converts its own clock to that
// one with the offset of the quickest of many "bench_clock" round trips. Usage (needs a display): chat_page_bench;
// TAVRO_BENCH_PROCESS_MEMORY=1 in the environment makes the app's allocator set-up first.
#include <glib.h>
#include <httplib.h>
#include <malloc.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/facilities.h"
#include "app/startup.h"
#include "box/box_store.h"
#include "box/session_link.h"
#include "chat/stream_registry.h"
#include "core/process_memory.h"
#include "ipc/command_table.h"
#include "shell/shell.h"

namespace tavro::shell {
const AssetTable& chat_bench_assets();
}

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

// The box's clock, which the page reads through "bench_clock" to convert its own times.
long long now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

std::string event(const std::string& content) { return "event: stream\ndata: {\"content\":\"" + content + "\"}\n\n"; }
const std::string kEnd = "event: end\ndata: {}\n\n";

// `bytes` of stream events whose content is `content` bytes long.
std::string events_of(std::size_t bytes, std::size_t content) {
  const std::string one = event(std::string(content, 'x'));
  std::string out;
  while (out.size() < bytes) out += one;
  return out;
}

// A size of this process from /proc/self/status ("VmRSS:", "VmHWM:"), MiB.
double status_mib(std::string_view field) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.starts_with(field)) return std::stod(line.substr(field.size())) / 1024;
  return -1;
}

// This process's resident size, MiB.
double rss_mib() { return status_mib("VmRSS:"); }

// The main loop's ticks, every millisecond while a burst runs.
struct Stalls {
  std::mutex mu;
  bool on = false;
  Clock::time_point last;
  double max_ms = 0;
  int over_16ms = 0;
} g_stalls;

gboolean tick(gpointer) {
  std::lock_guard l(g_stalls.mu);
  auto t = Clock::now();
  if (g_stalls.on) {
    double gap = std::chrono::duration<double, std::milli>(t - g_stalls.last).count();
    g_stalls.max_ms = std::max(g_stalls.max_ms, gap);
    if (gap > 16) ++g_stalls.over_16ms;
  }
  g_stalls.last = t;
  return G_SOURCE_CONTINUE;
}

struct Session : tavro::box::SessionLink {
  std::optional<std::string> fresh_access_token() override { return "bench"; }
  void sign_out_locally() override {}
};

}  // namespace

int main(int argc, char** argv) {
  // The app's allocator set-up, as its start-up makes it, when asked (to compare with the defaults).
  if (std::getenv("TAVRO_BENCH_PROCESS_MEMORY")) tavro::set_up_process_memory();
  ::signal(SIGPIPE, SIG_IGN);
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "chat_page_bench needs a display (xvfb-run -a chat_page_bench)\n");
    return 1;
  }
  std::string dir = "/tmp/tavro-chat-page-bench-XXXXXX";
  if (!::mkdtemp(dir.data())) return 1;
  ::setenv("TAVRO_DATA_DIR", dir.c_str(), 1);

  httplib::Server box;
  box.new_task_queue = [] { return new httplib::ThreadPool(16); };
  box.Post(R"(/v1/chat/threads/(\w+)/messages)", [](const httplib::Request& req, httplib::Response& res) {
    const std::string kind = req.matches[1];
    res.set_chunked_content_provider("text/event-stream", [kind, sent = 0](size_t, httplib::DataSink& sink) mutable {
      if (kind == "latency") {
        if (sent == 2000) return sink.write(kEnd.data(), kEnd.size()) && (sink.done(), true);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::string e = event(std::to_string(now_us()));
        ++sent;
        return sink.write(e.data(), e.size());
      }
      if (kind == "burst") {
        if (sent++ > 0) {
          sink.done();
          return true;
        }
        std::string all;
        for (int i = 0; i < 100000; ++i) all += event("t" + std::to_string(i));
        all += kEnd;
        return sink.write(all.data(), all.size());
      }
      // mem1k / mem10: 100 MB of 1000-byte or 30 MB of 10-byte contents, as fast as it goes.
      if (kind == "mem1k" || kind == "mem10") {
        static const std::string piece1k = events_of(256 << 10, 1000), piece10 = events_of(256 << 10, 10);
        const std::string& piece = kind == "mem1k" ? piece1k : piece10;
        const int pieces = kind == "mem1k" ? 400 : 120;
        if (sent > pieces) {
          sink.done();
          return true;
        }
        return ++sent > pieces ? sink.write(kEnd.data(), kEnd.size()) : sink.write(piece.data(), piece.size());
      }
      // flood: 10-byte tokens without end, as fast as the connection takes them.
      if (kind == "flood") {
        static const std::string piece = events_of(64 << 10, 10);
        return sink.write(piece.data(), piece.size());
      }
      // trickle: an event every 10 ms, for at most a minute
      if (sent++ > 6000) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::string e = event("x");
      return sink.write(e.data(), e.size());
    });
  });
  box.Post("/v1/chat/uploads", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(R"({"data":{"size_bytes":)" + std::to_string(req.get_file_value("file").content.size()) + "}}",
                    "application/json");
  });
  const std::string big = [] {
    std::string s(20u << 20, '\0');
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>((i * 131) & 255);
    return s;
  }();
  box.Get("/v1/chat/uploads/big", [&big](const httplib::Request&, httplib::Response& res) {
    res.set_content(big, "application/octet-stream");
  });
  int port = box.bind_to_any_port("127.0.0.1");
  std::thread server([&] { box.listen_after_bind(); });
  ::setenv("TAVRO_BOX_URL", ("http://127.0.0.1:" + std::to_string(port)).c_str(), 1);

  tavro::app::init_process_tls();
  tavro::shell::Shell shell(argc, argv);
  auto facilities = tavro::app::create_facilities(shell, tavro::app::init_known_folders());
  auto& ctx = shell.context();
  auto session = std::make_shared<Session>();
  ctx.box = tavro::box::BoxStore::create();
  ctx.box->attach_session(session);
  ctx.streams = std::make_shared<tavro::chat::StreamRegistry>();
  tavro::ipc::CommandTable table = tavro::ipc::build_command_table();
  using tavro::ipc::ArgKind;
  using tavro::ipc::Mode;
  using tavro::ipc::Reply;
  table.add("bench_stall_start", Mode::Sync, {}, [](const tavro::ipc::ArgReader&, tavro::ipc::AppContext&) {
    std::lock_guard l(g_stalls.mu);
    g_stalls.on = true;
    g_stalls.last = Clock::now();
    return Reply::null();
  });
  table.add("bench_stall_end", Mode::Sync, {}, [](const tavro::ipc::ArgReader&, tavro::ipc::AppContext&) {
    std::lock_guard l(g_stalls.mu);
    g_stalls.on = false;
    return Reply::value(nlohmann::json{{"max_gap_ms", g_stalls.max_ms}, {"gaps_over_16ms", g_stalls.over_16ms}});
  });
  table.add("bench_rss", Mode::Sync, {{"trim", ArgKind::OptBool}},
            [](const tavro::ipc::ArgReader& a, tavro::ipc::AppContext&) {
              if (a.opt_bool("trim").value_or(false)) malloc_trim(0);
              return Reply::value(rss_mib());
            });
  // The peak resident size since the last reset, MiB; `reset` hands freed memory back, starts a
  // new peak from the resident size and answers that size (the kernel keeps the peak).
  table.add("bench_peak_rss", Mode::Sync, {{"reset", ArgKind::OptBool}},
            [](const tavro::ipc::ArgReader& a, tavro::ipc::AppContext&) {
              if (!a.opt_bool("reset").value_or(false)) return Reply::value(status_mib("VmHWM:"));
              malloc_trim(0);
              std::ofstream("/proc/self/clear_refs") << "5";
              return Reply::value(rss_mib());
            });
  table.add("bench_clock", Mode::Sync, {},
            [](const tavro::ipc::ArgReader&, tavro::ipc::AppContext&) { return Reply::value(now_us()); });
  table.add("bench_report", Mode::Sync, {{"report", ArgKind::Value}},
            [](const tavro::ipc::ArgReader& a, tavro::ipc::AppContext&) {
              std::printf("%s\n", a.value("report").dump(2).c_str());
              std::fflush(stdout);
              ::_exit(0);
              return Reply::null();
            });
  shell.set_commands(std::move(table));
  g_timeout_add(1, tick, nullptr);
  auto built = shell.build(tavro::app::build_config(tavro::shell::chat_bench_assets()));
  if (!built) return 1;
  shell.run();
  box.stop();
  server.join();
}
