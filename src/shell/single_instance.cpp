#include "shell/single_instance.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "core/unique_handle.h"
#include "platform/linux/gobject_ptr.h"

namespace tavro::shell {

namespace {

using platform::GObjectPtr;

// How long a later start keeps trying to reach the running one (which may itself still be
// starting) before it gives up and exits all the same: never two on one directory.
constexpr auto kReachDeadline = std::chrono::seconds(10);

class Guard final : public InstanceGuard {
 public:
  Guard(UniqueFd lock, std::function<void()> activate) : lock_(std::move(lock)), activate_(std::move(activate)) {}
  ~Guard() override {
    if (service_) {
      g_socket_service_stop(service_.get());
      g_socket_listener_close(G_SOCKET_LISTENER(service_.get()));
    }
  }

  // Without a listener the directory is still held; later starts then exit unanswered.
  void listen(const std::string& name) {
    GObjectPtr<GSocketService> service(g_socket_service_new());
    GObjectPtr<GSocketAddress> address(g_unix_socket_address_new_with_type(name.data(), static_cast<gint>(name.size()),
                                                                           G_UNIX_SOCKET_ADDRESS_ABSTRACT));
    if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service.get()), address.get(), G_SOCKET_TYPE_STREAM,
                                       G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, nullptr))
      return;
    g_signal_connect(service.get(), "incoming", G_CALLBACK(&Guard::on_incoming), this);
    g_socket_service_start(service.get());
    service_ = std::move(service);
  }

 private:
  static gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer self) {
    GSocket* socket = g_socket_connection_get_socket(connection);
    GObjectPtr<GCredentials> peer(g_socket_get_credentials(socket, nullptr));
    // The abstract namespace is open to every user of the machine: only our own may ask.
    if (peer && g_credentials_get_unix_user(peer.get(), nullptr) == ::getuid()) {
      g_socket_send(socket, "1", 1, nullptr, nullptr);
      try {
        if (auto& activate = static_cast<Guard*>(self)->activate_) activate();
      } catch (...) {
      }
    }
    g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
    return TRUE;
  }

  UniqueFd lock_;
  std::function<void()> activate_;
  GObjectPtr<GSocketService> service_;
};

// Asks the running process to come forward; true once it acknowledged.
bool ask_forward(const std::string& name, std::chrono::steady_clock::time_point deadline) {
  UniqueFd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (s.get() < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (name.size() + 1 > sizeof addr.sun_path) return false;
  std::copy(name.begin(), name.end(), addr.sun_path + 1);  // sun_path[0] = 0: abstract
  auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  if (::connect(s.get(), reinterpret_cast<sockaddr*>(&addr), len) != 0) return false;
  auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
  timeval tv{static_cast<time_t>(std::max<long long>(left.count(), 1000) / 1000000),
             static_cast<suseconds_t>(std::max<long long>(left.count(), 1000) % 1000000)};
  ::setsockopt(s.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char ack = 0;
  return ::recv(s.get(), &ack, 1, 0) == 1;
}

}  // namespace

InstanceClaim claim_data_dir(const std::filesystem::path& dir, std::function<void()> activate) {
  InstanceClaim claim;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  UniqueFd lock(::open((dir / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  struct stat st {};
  if (lock.get() < 0 || ::fstat(lock.get(), &st) != 0) return claim;
  const std::string name = fmt::format("tavro-instance/{}/{}/{}", ::getuid(), st.st_dev, st.st_ino);

  const auto deadline = std::chrono::steady_clock::now() + kReachDeadline;
  for (;;) {
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
      auto guard = std::make_unique<Guard>(std::move(lock), std::move(activate));
      guard->listen(name);
      claim.guard = std::move(guard);
      return claim;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) return claim;  // no locking here: unguarded
    // Held: the owner may still be starting (not listening yet), or exiting (the lock
    // frees soon and this start becomes the owner).
    if (ask_forward(name, deadline) || std::chrono::steady_clock::now() >= deadline) {
      claim.forwarded = true;
      return claim;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace tavro::shell
