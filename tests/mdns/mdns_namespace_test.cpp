// The real Avahi browser end to end: a box published with avahi-publish is found by
// `mdns_browse`. Multicast must never reach a real interface, so the test re-executes
// itself inside new network, mount and PID namespaces (unshare) with loopback only, a
// private /run, its own system bus and its own avahi-daemon. The kernel ends every
// process in the PID namespace when the inner run ends, so nothing outlives the test,
// even when it crashes or is killed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "box/box_store.h"
#include "ipc/command_table.h"
#include "platform/linux/avahi_browser.h"
#include "support/call_command.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kInsideFlag = "--inside-mdns-namespace";

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Starts `argv` with stdout appended to `log` and stderr to `err_log` (by default the
// same file); -1 on failure.
pid_t spawn(const std::vector<std::string>& argv, const std::string& log = "/dev/null",
            const std::string& err_log = "") {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (err_log.empty())
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
  else
    posix_spawn_file_actions_addopen(&fa, 2, err_log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

// Waits for `pid` up to `limit`; its exit status, or -1 when it had to be killed.
int wait_for(pid_t pid, std::chrono::milliseconds limit) {
  auto deadline = Clock::now() + limit;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (r < 0) return -1;
    if (Clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(20ms);
  }
}

bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
  auto deadline = Clock::now() + limit;
  while (!ready()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(25ms);
  }
  return true;
}

// Runs the command as the page would; a browse that never answers reads "no answer" well
// before the outer run gives up on this one.
std::string browse(tavro::platform::MdnsBrowser& browser, nlohmann::json args) {
  static const tavro::ipc::CommandTable table = tavro::ipc::build_command_table();
  static tavro::ipc::AppContext ctx{.box = tavro::box::BoxStore::create()};
  ctx.mdns = &browser;
  tavro::ipc::Reply r = tavro::testing::call_command(table, ctx, "mdns_browse", std::move(args), {}, 10s);
  return (r.ok ? "ok " : "error ") + r.json;
}

// ---- inside the namespaces (PID 1 there) ----

int fail_inside(const std::string& why, const fs::path& work) {
  std::printf("FAIL %s\n", why.c_str());
  for (const char* log : {"dbus.log", "avahi.log", "publish-1.log", "publish-2.log", "publish-3.log"})
    if (fs::exists(work / log)) std::fprintf(stderr, "--- %s\n%s\n", log, read_file(work / log).c_str());
  return 1;
}

bool bring_loopback_up() {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
  ifr.ifr_flags |= IFF_UP;
  ok = ok && ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
  close(fd);
  return ok;
}

int run_inside(const fs::path& work) {
  // Never touch the machine's own /run or processes: only run as PID 1 of a fresh namespace.
  if (getpid() != 1) return fail_inside("not inside a PID namespace of our own", work);
  std::fflush(stdout);
  struct KillAll {
    ~KillAll() { kill(-1, SIGKILL); }  // every other process of this PID namespace
  } kill_all;

  if (!bring_loopback_up()) return fail_inside("cannot bring lo up", work);
  if (mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0)
    return fail_inside(std::string("cannot mount /run: ") + std::strerror(errno), work);
  mkdir("/run/dbus", 0755);
  unsetenv("DBUS_SYSTEM_BUS_ADDRESS");

  pid_t bus = spawn({"dbus-daemon", "--system", "--fork"}, (work / "dbus.log").string());
  if (bus < 0 || wait_for(bus, 10s) != 0) return fail_inside("dbus-daemon did not start", work);
  if (!wait_until([] { return fs::exists("/run/dbus/system_bus_socket"); }, 10s))
    return fail_inside("no system bus socket", work);

  tavro::platform::AvahiBrowser avahi;
  std::printf("NO_DAEMON %s\n", browse(avahi, {{"timeoutMs", 50}}).c_str());

  if (spawn({"avahi-daemon", "-f", (work / "avahi.conf").string(), "--no-rlimits"}, (work / "avahi.log").string()) < 0)
    return fail_inside("cannot start avahi-daemon", work);
  if (!wait_until([&] { return read_file(work / "avahi.log").find("Server startup complete") != std::string::npos; },
                  15s))
    return fail_inside("avahi-daemon did not become ready", work);

  const std::vector<std::vector<std::string>> publish = {
      {"avahi-publish", "-s", "Tavro Kitchen", "_tavro._tcp", "8443", "public_hostname= box.example. "},
      {"avahi-publish", "-s", "Odd", "_tavro._tcp", "9443", "PUBLIC_HOSTNAME=evil.example/#"},
      // A key given twice: the first in the announcement counts.
      {"avahi-publish", "-s", "Twice", "_tavro._tcp", "7443", "public_hostname=first.example",
       "public_hostname=second.example"},
  };
  for (size_t i = 0; i < publish.size(); ++i) {
    auto log = work / ("publish-" + std::to_string(i + 1) + ".log");
    if (spawn(publish[i], log.string()) < 0) return fail_inside("cannot start avahi-publish", work);
  }
  for (size_t i = 0; i < publish.size(); ++i) {
    auto log = work / ("publish-" + std::to_string(i + 1) + ".log");
    if (!wait_until([&] { return read_file(log).find("Established") != std::string::npos; }, 15s))
      return fail_inside("a service was not established", work);
  }

  std::printf("FOUND %s\n", browse(avahi, {{"timeoutMs", 1500}}).c_str());
  std::fflush(stdout);
  return 0;
}

// ---- the test, outside ----

constexpr const char* kAvahiConf = R"([server]
host-name=tavro-kitchen
allow-interfaces=lo
use-ipv4=yes
use-ipv6=no
enable-dbus=yes
ratelimit-interval-usec=0

[wide-area]
enable-wide-area=no

[publish]
publish-workstation=no
publish-hinfo=no
)";

struct TempDir {
  fs::path path;
  TempDir() {
    char tmpl[] = "/tmp/tavro-mdns-ns-XXXXXX";
    if (mkdtemp(tmpl)) path = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

std::vector<std::string> unshare_argv() {
  return {"unshare", "--net", "--mount", "--pid", "--fork", "--mount-proc", "--propagation", "private", "--kill-child"};
}

TEST(MdnsNamespace, PublishedBoxIsFoundAndAMissingDaemonIsReported) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make network and mount namespaces";
  TempDir work;
  ASSERT_FALSE(work.path.empty());
  {
    auto probe = unshare_argv();
    probe.push_back("true");
    auto log = (work.path / "probe.log").string();
    pid_t pid = spawn(probe, log);
    if (pid < 0 || wait_for(pid, 10s) != 0) GTEST_SKIP() << "unshare cannot make namespaces here: " << read_file(log);
  }
  for (const char* tool : {"dbus-daemon", "avahi-daemon", "avahi-publish"}) {
    bool found = false;
    for (const char* dir : {"/usr/bin", "/usr/sbin", "/bin", "/sbin"})
      found = found || fs::exists(fs::path(dir) / tool);
    ASSERT_TRUE(found) << tool << " is not installed (see scripts/packages.txt)";
  }

  std::ofstream(work.path / "avahi.conf") << kAvahiConf;
  chmod(work.path.c_str(), 0755);  // avahi-daemon reads its configuration before dropping root
  auto self = fs::read_symlink("/proc/self/exe").string();
  auto argv = unshare_argv();
  argv.insert(argv.end(), {self, kInsideFlag, work.path.string()});
  auto out = work.path / "inside.out";
  // The inner run writes its findings to stdout; the logs of the daemons go to files.
  pid_t pid = spawn(argv, out.string(), (work.path / "inside.err").string());
  ASSERT_GT(pid, 0);
  int rc = wait_for(pid, 45s);
  std::string found = read_file(out);
  ASSERT_EQ(rc, 0) << "inner run failed (" << rc << "):\n" << found << "\n" << read_file(work.path / "inside.err");

  EXPECT_NE(
      found.find("NO_DAEMON error {\"code\":\"network_error\",\"message\":\"Failed to create mDNS daemon: Daemon not "
                 "running\"}\n"),
      std::string::npos)
      << found;
  // Sorted by host and port; the announced host name wins over the address; the unusable
  // public host name is dropped.
  EXPECT_NE(
      found.find("FOUND ok "
                 R"([{"name":"Twice","host":"tavro-kitchen.local","port":7443,"public_host":"first.example"},)"
                 R"({"name":"Tavro Kitchen","host":"tavro-kitchen.local","port":8443,"public_host":"box.example"},)"
                 R"({"name":"Odd","host":"tavro-kitchen.local","port":9443,"public_host":null}])"
                 "\n"),
      std::string::npos)
      << found << read_file(work.path / "inside.err");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], kInsideFlag) == 0) return run_inside(argv[2]);
  ::testing::InitGoogleTest(&argc, argv);
  char tmpl[] = "/tmp/tavro-mdns-data-XXXXXX";
  if (mkdtemp(tmpl)) setenv("TAVRO_DATA_DIR", tmpl, 1);
  int rc = RUN_ALL_TESTS();
  std::error_code ec;
  fs::remove_all(tmpl, ec);
  return rc;
}
