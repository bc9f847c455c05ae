// Shell benchmark: the application's shell against a bare WebKitGTK page with the same
// handler shape (the limit of this webview), side by side:
//   - start to first command: spawn of the process to the page's first call, warm;
//   - idle memory: PSS of the UI process and WebKit's processes with the page up;
//   - IPC round trip page -> native -> page, 1,000 sequential calls, p50 and p99;
//   - channel throughput, 10,000 events from a worker thread (the app only);
//   - memory after heavy reply traffic (the app only, `shell_bench memory`): the UI process's
//     RSS before, at its peak and after 30 s idle, across 8,000 late answers of 100 B to 2 MB
//     (and a few of 16 MB) with 250 calls in flight, a stream trickling to the page from the
//     load's start to 5 s after it; and the UI main loop's longest gap and its share of time at
//     work during the load and during the idle time. Each run twice: with the page still, and
//     with a spinner animating in it throughout.
// Usage (needs a display): shell_bench [runs], shell_bench memory [runs]. The children are this
// program itself.
#include <fcntl.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <dirent.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/facilities.h"
#include "app/startup.h"
#include "core/blocking_pool.h"
#include "core/process_memory.h"
#include "ipc/args.h"
#include "ipc/command_table.h"
#include "platform/ui_thread.h"
#include "shell/main_loop_idle.h"
#include "shell/shell.h"

namespace tavro::shell {
const AssetTable& bench_assets();
}

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

// ---- measurements shared by both children -------------------------------------------

struct Timings {
  std::vector<Clock::time_point> pings;
  Clock::time_point stream_start;
};

Timings& timings() {
  static Timings t;
  return t;
}

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// ---- the UI main loop's gaps (the memory load) ------------------------------------------

// The longest stretch the main loop spent between two waits for events (an event arriving
// then waited that long), per phase: 0 the load, 1 the idle time after it; apart, the longest
// of those during which the pool gave memory back; and all those stretches together, against
// the phase's length. Measured where the loop waits (its poll function), so that measuring
// wakes nothing: an idle loop stays idle.
struct LoopGaps {
  std::atomic<int> phase{-1};
  std::atomic<Clock::rep> phase_start[2]{};
  std::atomic<std::int64_t> longest_us[2]{}, with_release_us[2]{}, at_work_us[2]{};
  std::atomic<int> over_16ms[2]{}, releases[2]{};
  std::atomic<int> releasing{0};
  std::atomic<Clock::rep> release_ended{0};
};

LoopGaps& loop_gaps() {
  static LoopGaps g;
  return g;
}

// The app's own release, timed.
void timed_release() {
  auto& g = loop_gaps();
  ++g.releasing;
  tavro::release_free_memory();
  g.release_ended = Clock::now().time_since_epoch().count();
  --g.releasing;
  if (const int phase = g.phase; phase >= 0) ++g.releases[phase];
}

GPollFunc g_inner_poll = nullptr;
Clock::time_point g_left_poll;  // UI thread only

gint timed_poll(GPollFD* fds, guint nfds, gint timeout) {
  const auto entered = Clock::now();
  auto& g = loop_gaps();
  if (const int phase = g.phase; phase >= 0) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(entered - g_left_poll).count();
    if (us > g.longest_us[phase]) g.longest_us[phase] = us;
    g.at_work_us[phase] += us;
    if (us > 16000) ++g.over_16ms[phase];
    const bool with_release = g.releasing > 0 || g.release_ended > g_left_poll.time_since_epoch().count();
    if (with_release && us > g.with_release_us[phase]) g.with_release_us[phase] = us;
  }
  const gint ready = g_inner_poll(fds, nfds, timeout);
  g_left_poll = Clock::now();
  return ready;
}

void time_the_main_loop() {
  g_inner_poll = g_main_context_get_poll_func(nullptr);
  g_left_poll = Clock::now();
  g_main_context_set_poll_func(nullptr, timed_poll);
}

// The trickling stream ends this long after the load.
constexpr auto kTrickleTail = std::chrono::seconds(5);
std::atomic<std::int64_t> g_trickle_until_ms{std::numeric_limits<std::int64_t>::max()};

std::int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// Each sequential call arrives one full round trip after the previous one.
void report_round_trips() {
  auto& p = timings().pings;
  std::vector<double> us;
  for (size_t i = 1; i < p.size(); ++i)
    us.push_back(std::chrono::duration<double, std::micro>(p[i] - p[i - 1]).count());
  std::sort(us.begin(), us.end());
  auto at = [&](double q) { return us.empty() ? 0.0 : us[std::min(us.size() - 1, size_t(q * us.size()))]; };
  say(json{{"rt_p50_us", at(0.50)}, {"rt_p99_us", at(0.99)}, {"calls", p.size()}}.dump());
}

void wait_for_go() {
  std::string line;
  std::getline(std::cin, line);
}

// ---- the application's shell ----------------------------------------------------------

int run_app_child(int argc, char** argv) {
  using tavro::ipc::ArgKind;
  using tavro::ipc::Mode;
  using tavro::ipc::Reply;
  tavro::set_up_process_memory();
  tavro::app::init_process_tls();
  tavro::shell::Shell shell(argc, argv);
  // The app's pool, its releases timed.
  shell.context().pool = std::make_shared<tavro::BlockingPool>(
      tavro::BlockingPoolSettings{.others_quiet = tavro::shell::watch_main_loop_idle(), .give_back = timed_release});
  auto facilities = tavro::app::create_facilities(shell, tavro::app::init_known_folders());
  tavro::ipc::CommandTable t;
  auto sync = [&t](const char* name, std::function<void()> f) {
    t.add(name, Mode::Sync, {}, [f](const tavro::ipc::ArgReader&, tavro::ipc::AppContext&) {
      f();
      return Reply::null();
    });
  };
  sync("bench_ready", [] { say("ready"); });
  // Answers the driver's word: "go" for the speed figures, or the memory load's settings.
  t.add("bench_idle", Mode::Async, {}, [](const tavro::ipc::ArgReader&, tavro::ipc::AppContext&) {
    std::string line;
    std::getline(std::cin, line);
    return Reply::value(line);
  });
  // A late answer of `chars` characters, made as a box call's body is (read in pieces of
  // unknown total length) after `delay_ms` on a worker, and passed through as it is.
  t.add("bench_sized_later", Mode::Async, {{"n", ArgKind::I64}, {"chars", ArgKind::I64}, {"delay_ms", ArgKind::I64}},
        [](const tavro::ipc::ArgReader& a, tavro::ipc::AppContext&) {
          std::this_thread::sleep_for(std::chrono::milliseconds(std::clamp<std::int64_t>(a.i64("delay_ms"), 0, 1000)));
          const auto chars = static_cast<std::size_t>(std::clamp<std::int64_t>(a.i64("chars"), 0, 32 << 20));
          // JSON text with escapes (a quote, a backslash, a line break) every few words.
          static const std::string unit = R"(Lorem \"ipsum\" dolor\\sit\namet, consectetur adipiscing elit. )";
          std::string piece;
          while (piece.size() < 16384) piece += unit;
          std::string body = R"({"n":)" + std::to_string(a.i64("n")) + R"(,"pad":")";
          for (std::size_t left = chars; left > 0;) {
            // Whole escapes only: the pad's length in characters is `chars`.
            const std::size_t take = std::min(left, piece.size() / 2);
            std::size_t bytes = 0;
            for (std::size_t c = 0; c < take; ++c) bytes += piece[bytes] == '\\' ? 2 : 1;
            body.append(piece, 0, bytes);
            left -= take;
          }
          body += "\"}";
          return Reply::value(tavro::JsonText{std::move(body)});
        });
  // A chat answer streaming beside the load (events of 1-8 KiB every 5 ms, made on a thread
  // of their own and freed on the UI thread as a reader's are), until a while after it.
  t.add("bench_trickle", Mode::Async, {{"onEvent", ArgKind::Channel}},
        [](const tavro::ipc::ArgReader& a, tavro::ipc::AppContext&) {
          loop_gaps().phase_start[0] = Clock::now().time_since_epoch().count();
          loop_gaps().phase = 0;
          std::thread([channel = a.channel("onEvent")] {
            std::uint32_t seed = 7;
            while (steady_ms() < g_trickle_until_ms) {
              seed = seed * 1103515245u + 12345u;
              const std::size_t size = 1024 + (seed >> 8) % (7 * 1024);
              if (channel->send(json{{"type", "stream"}, {"content", std::string(size, 'x')}}.dump()) !=
                  tavro::Channel::Sent::Queued)
                return;
              std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
          }).detach();
          return Reply::null();
        });
  t.add(
      "bench_load_done", Mode::Sync, {{"ok", ArgKind::I64}, {"bad", ArgKind::I64}},
      [](const tavro::ipc::ArgReader& a, tavro::ipc::AppContext&) {
        loop_gaps().phase_start[1] = Clock::now().time_since_epoch().count();
        loop_gaps().phase = 1;
        g_trickle_until_ms = steady_ms() + std::chrono::milliseconds(kTrickleTail).count();
        say(json{{"ok", a.i64("ok")}, {"bad", a.i64("bad")}}.dump());
        // The driver asks for the main loop's gaps at the end of the idle time.
        std::thread([] {
          std::string line;
          std::getline(std::cin, line);
          auto& g = loop_gaps();
          const Clock::rep ends[2] = {g.phase_start[1], Clock::now().time_since_epoch().count()};
          json gaps;
          for (int phase : {0, 1}) {
            const std::string name = phase == 0 ? "load" : "idle";
            const double length_us =
                std::chrono::duration<double, std::micro>(Clock::duration(ends[phase] - g.phase_start[phase])).count();
            gaps[name] = {{"gap_ms", g.longest_us[phase] / 1000.0},
                          {"at_work", g.at_work_us[phase] / std::max(1.0, length_us)},
                          {"over_16ms", g.over_16ms[phase].load()},
                          {"gap_with_release_ms", g.with_release_us[phase] / 1000.0},
                          {"releases", g.releases[phase].load()}};
          }
          say(gaps.dump());
        }).detach();
        return Reply::null();
      });
  sync("bench_warm", [] {});
  sync("bench_ping", [] { timings().pings.push_back(Clock::now()); });
  sync("bench_ping_done", report_round_trips);
  t.add("bench_stream", Mode::Async, {{"onEvent", ArgKind::Channel}, {"count", ArgKind::I64}},
        [](const tavro::ipc::ArgReader& a, tavro::ipc::AppContext&) {
          auto channel = a.channel("onEvent");
          auto count = a.i64("count");
          timings().stream_start = Clock::now();
          std::thread([channel, count] {
            for (std::int64_t i = 0; i < count; ++i)
              channel->send(json{{"type", "stream"}, {"content", "token " + std::to_string(i)}}.dump());
          }).detach();
          return Reply::null();
        });
  sync("bench_channel_done", [] {
    double s = std::chrono::duration<double>(Clock::now() - timings().stream_start).count();
    say(json{{"channel_events_per_s", 10000 / s}}.dump());
    std::fflush(stdout);
    ::_exit(0);
  });
  shell.set_commands(std::move(t));
  auto built = shell.build(tavro::app::build_config(tavro::shell::bench_assets()));
  if (!built) return 1;
  time_the_main_loop();
  shell.run();
}

// ---- the bare webview: one handler with reply, the same message and answer shape -------

struct Bare {
  WebKitWebView* view;
};

gboolean bare_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  char* text = jsc_value_to_json(message, 0);
  json msg = json::parse(text ? text : "null", nullptr, false);
  g_free(text);
  std::string cmd = msg.is_object() && msg["cmd"].is_string() ? msg["cmd"].get<std::string>() : "";
  // Answered inside the handler with a value made in the message's own context: the one form
  // of reply values that WebKit keeps sound (a context of our own corrupts its heap in time,
  // and the message's context may not be kept for a later answer).
  auto answer = [message](WebKitScriptMessageReply* r) {
    JSCValue* v = jsc_value_new_string(jsc_value_get_context(message), R"({"ok":true,"value":null})");
    webkit_script_message_reply_return_value(r, v);
    g_object_unref(v);
  };
  if (cmd == "bench_ready") say("ready");
  if (cmd == "bench_ping") timings().pings.push_back(Clock::now());
  if (cmd == "bench_ping_done") report_round_trips();
  if (cmd == "bench_channel_done") {
    say(json{{"channel_events_per_s", nullptr}}.dump());
    ::_exit(0);
  }
  if (cmd == "bench_idle") {
    // Settled later without a value (the page goes on either way).
    webkit_script_message_reply_ref(reply);
    std::thread([reply] {
      wait_for_go();
      tavro::platform::post_to_ui([reply] {
        webkit_script_message_reply_return_error_message(reply, "go");
        webkit_script_message_reply_unref(reply);
      });
    }).detach();
    return TRUE;
  }
  answer(reply);
  return TRUE;
}

int run_bare_child(int argc, char** argv) {
  gtk_init(&argc, &argv);
  std::ifstream in(TAVRO_BENCH_PAGE);
  std::stringstream html;
  html << in.rdbuf();
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  g_signal_connect(ucm, "script-message-with-reply-received::tavro", G_CALLBACK(bare_message), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "tavro", nullptr);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 720);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  webkit_web_view_load_html(view, html.str().c_str(), "http://127.0.0.1/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

// ---- the driver -----------------------------------------------------------------------

struct Child {
  pid_t pid = -1;
  FILE* out = nullptr;
  int in = -1;
};

Child spawn(const std::string& self, const std::string& mode, const std::string& data_dir) {
  int to_child[2], from_child[2];
  if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    ::dup2(to_child[0], 0);
    ::dup2(from_child[1], 1);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    ::close(to_child[1]);
    ::close(from_child[0]);
    ::setenv("TAVRO_DATA_DIR", data_dir.c_str(), 1);
    ::execl(self.c_str(), self.c_str(), mode.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  return {pid, ::fdopen(from_child[0], "r"), to_child[1]};
}

std::string read_line(FILE* f) {
  char buf[4096];
  if (!std::fgets(buf, sizeof buf, f)) return "";
  std::string s(buf);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

void end(Child& c) {
  ::kill(-c.pid, SIGKILL);
  ::waitpid(c.pid, nullptr, 0);
  if (c.out) std::fclose(c.out);
  if (c.in >= 0) ::close(c.in);
}

// PSS of a process and all its descendants, in KiB.
long pss_tree_kib(pid_t root) {
  std::map<pid_t, pid_t> parent;
  if (DIR* d = ::opendir("/proc")) {
    while (dirent* e = ::readdir(d)) {
      pid_t pid = std::atoi(e->d_name);
      if (pid <= 0) continue;
      std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
      std::string line;
      std::getline(stat, line);
      auto close_paren = line.rfind(')');
      if (close_paren == std::string::npos) continue;
      std::istringstream rest(line.substr(close_paren + 2));
      char state;
      pid_t ppid;
      rest >> state >> ppid;
      parent[pid] = ppid;
    }
    ::closedir(d);
  }
  long total = 0;
  for (auto [pid, _] : parent) {
    pid_t p = pid;
    while (p > 1 && p != root) p = parent.count(p) ? parent[p] : 0;
    if (p != root) continue;
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    long kib;
    while (rollup >> key) {
      if (key == "Pss:") {
        rollup >> kib;
        total += kib;
        break;
      }
    }
  }
  return total;
}

// One value per measured run; the table shows medians.
struct Figures {
  std::vector<double> start_ms, rt_p50_us, rt_p99_us, channel_eps, pss_mib;
};

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Side {
  std::string mode;
  std::filesystem::path dir;
  Figures figures;
};

// One start of a child: start time, then memory at idle, then IPC.
bool run_once(const std::string& self, Side& side, bool record) {
  auto t0 = Clock::now();
  Child c = spawn(self, side.mode, side.dir.string());
  std::string line = read_line(c.out);
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  if (line != "ready") {
    std::cerr << side.mode << ": no first command (" << line << ")\n";
    end(c);
    return false;
  }
  if (record) {
    Figures& f = side.figures;
    f.start_ms.push_back(ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    f.pss_mib.push_back(pss_tree_kib(c.pid) / 1024.0);
    (void)!::write(c.in, "go\n", 3);
    json rt = json::parse(read_line(c.out), nullptr, false);
    json ch = json::parse(read_line(c.out), nullptr, false);
    if (rt.is_object() && rt["rt_p50_us"].is_number()) {
      f.rt_p50_us.push_back(rt["rt_p50_us"].get<double>());
      f.rt_p99_us.push_back(rt["rt_p99_us"].get<double>());
    }
    if (ch.is_object() && ch["channel_events_per_s"].is_number())
      f.channel_eps.push_back(ch["channel_events_per_s"].get<double>());
  }
  end(c);
  return true;
}

// A "Vm...:" figure of a process's status, in KiB.
long status_kib(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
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

struct MemoryRun {
  double before_mib = 0, peak_mib = 0, idle5_mib = 0, idle_mib = 0, load_s = 0;
  long ok = 0, bad = 0;
  json gaps;
};

// The app under the reply load, with or without a spinner in the page: its UI process's RSS
// 1.5 s after the first command, the highest seen (sampled every 10 ms) from the load's start
// to the end of the idle time, and after 5 s and `idle_s` idle.
bool memory_once(const std::string& self, const std::filesystem::path& dir, int replies, int parallel, int idle_s,
                 bool spinner, MemoryRun& m) {
  Child c = spawn(self, "--child=app", dir.string());
  if (read_line(c.out) != "ready") {
    std::cerr << "app: no first command\n";
    end(c);
    return false;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  auto rss_mib = [&c] { return status_kib(c.pid, "VmRSS:") / 1024.0; };
  m.before_mib = rss_mib();
  std::atomic<bool> sampling{true};
  std::atomic<long> peak_kib{0};
  std::thread sampler([&] {
    while (sampling) {
      long kib = status_kib(c.pid, "VmRSS:");
      if (kib > peak_kib) peak_kib = kib;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  const std::string load = json{{"replies", replies}, {"parallel", parallel}, {"spinner", spinner}}.dump() + "\n";
  auto t0 = Clock::now();
  (void)!::write(c.in, load.data(), load.size());
  json done = json::parse(read_line(c.out), nullptr, false);
  m.load_s = std::chrono::duration<double>(Clock::now() - t0).count();
  if (done.is_object()) {
    m.ok = done.value("ok", 0L);
    m.bad = done.value("bad", 0L);
  }
  for (int s = 1; s <= idle_s; ++s) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    if (s == 5) m.idle5_mib = rss_mib();
  }
  m.idle_mib = rss_mib();
  (void)!::write(c.in, "gaps\n", 5);
  m.gaps = json::parse(read_line(c.out), nullptr, false);
  sampling = false;
  sampler.join();
  m.peak_mib = peak_kib / 1024.0;
  end(c);
  return done.is_object();
}

// The two sides take turns, so that a change in the machine's load hits both alike.
void measure(const std::string& self, std::vector<Side>& sides, int runs) {
  for (int i = 0; i <= runs; ++i)  // run 0 warms the caches
    for (Side& s : sides)
      if (!run_once(self, s, i > 0)) return;
  for (Side& s : sides) std::filesystem::remove_all(s.dir);
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  if (argc > 1 && std::strcmp(argv[1], "--child=app") == 0) {
    int n = 1;
    return run_app_child(n, argv);
  }
  if (argc > 1 && std::strcmp(argv[1], "--child=bare") == 0) {
    int n = 1;
    return run_bare_child(n, argv);
  }
  if (!std::getenv("DISPLAY")) {
    std::cerr << "shell_bench needs a display (xvfb-run -a shell_bench)\n";
    return 1;
  }
  const bool memory = argc > 1 && std::strcmp(argv[1], "memory") == 0;
  if (memory) --argc, ++argv;
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : memory ? 1 : 5;
  char self[4096];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  self[n] = '\0';

  if (memory) {
    constexpr int kReplies = 8000, kParallel = 250, kIdleSeconds = 30;
    auto dir = std::filesystem::temp_directory_path() / ("tavro-bench-" + std::to_string(::getpid()));
    std::printf("memory after %d late answers of 100 B to 2 MB (one in 2,000 of 16 MB), %d in flight;\n", kReplies,
                kParallel);
    std::printf("UI process RSS, MiB: before, peak, idle 5 s, idle %d s (idle - before)\n", kIdleSeconds);
    for (int i = 0; i < runs; ++i) {
      for (const bool spinner : {false, true}) {
        MemoryRun m;
        if (!memory_once(self, dir, kReplies, kParallel, kIdleSeconds, spinner, m)) return 1;
        std::printf("run %d, %s: %.0f, %.0f, %.0f, %.0f (%+.0f); load %.1f s, %ld answers right, %ld wrong\n", i + 1,
                    spinner ? "spinner" : "still page", m.before_mib, m.peak_mib, m.idle5_mib, m.idle_mib,
                    m.idle_mib - m.before_mib, m.load_s, m.ok, m.bad);
        for (const char* phase : {"load", "idle"}) {
          const json f = m.gaps.is_object() ? m.gaps.value(phase, json::object()) : json::object();
          std::printf(
              "  %s: UI main loop at work %.1f%% of the time, longest gap %.1f ms (%d over 16 ms); with a release "
              "running %.1f ms (%d releases)\n",
              phase, 100 * f.value("at_work", -0.01), f.value("gap_ms", -1.0), f.value("over_16ms", -1),
              f.value("gap_with_release_ms", -1.0), f.value("releases", -1));
        }
        std::fflush(stdout);
        std::filesystem::remove_all(dir);
      }
    }
    return 0;
  }

  auto tmp = std::filesystem::temp_directory_path() / ("tavro-bench-" + std::to_string(::getpid()));
  std::vector<Side> sides{{"--child=bare", tmp / "bare", {}}, {"--child=app", tmp / "app", {}}};
  measure(self, sides, runs);
  std::filesystem::remove_all(tmp);
  const Figures& bare = sides[0].figures;
  const Figures& app = sides[1].figures;
  auto row = [](const char* what, double b, double a, bool with_bare = true) {
    if (with_bare)
      std::printf("%-36s %12.1f %12.1f %8.2f\n", what, b, a, a / std::max(1e-9, b));
    else
      std::printf("%-36s %12s %12.0f\n", what, "-", a);
  };
  std::printf("medians of %d runs, sides in turns\n", runs);
  std::printf("%-36s %12s %12s %8s\n", "", "bare webview", "app", "ratio");
  row("start to first command, ms", median(bare.start_ms), median(app.start_ms));
  row("IPC round trip p50, us", median(bare.rt_p50_us), median(app.rt_p50_us));
  row("IPC round trip p99, us", median(bare.rt_p99_us), median(app.rt_p99_us));
  row("channel, events/s (10,000)", 0, median(app.channel_eps), false);
  row("idle PSS, MiB (UI + WebKit)", median(bare.pss_mib), median(app.pss_mib));
  return 0;
}
