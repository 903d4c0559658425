#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "fw/components/single_instance.h"
#include "fw/support/log.h"
#include "single_instance_wire.h"
#include "socket_io.h"
#include "fw/support/unique_fd.h"

namespace fw::single_instance {

using fw::UniqueFd;

namespace {

constexpr std::string_view TARGET = "fw::single_instance";

Result<UniqueFd> take_lock(const std::filesystem::path& path, std::chrono::milliseconds timeout) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return fw::error("cannot open the lock file {}: {}", path.string(), std::strerror(errno));
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR)
      return fw::error("cannot lock {}: {}", path.string(), std::strerror(errno));
    if (std::chrono::steady_clock::now() >= deadline)
      return fw::error("another starting instance holds {}", path.string());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return fd;
}

// true: an instance accepts connections on the address.
Result<bool> someone_listens(const sockaddr_un& address) {
  UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!probe) return fw::error("cannot create a socket: {}", std::strerror(errno));
  if (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
  // A non-blocking connect to a listener with a full backlog: it is alive.
  if (errno == EAGAIN || errno == EINPROGRESS) return true;
  if (errno == ENOENT || errno == ECONNREFUSED) return false;
  return fw::error("cannot probe {}: {}", address.sun_path, std::strerror(errno));
}

}  // namespace

struct Server::Impl {
  ServerOptions options;
  LaunchHandler on_launch;
  UniqueFd listener;
  UniqueFd wake;
  dev_t device = 0;
  ino_t inode = 0;
  std::thread thread;
  std::mutex stop_mutex;
  bool stopped = false;

  bool peer_allowed(uid_t uid) const {
    return options.peer_allowed ? options.peer_allowed(uid) : uid == ::geteuid();
  }

  // Sleeps up to `pause` unless stop() is called; true when stop() was called.
  bool pause_or_stop(std::chrono::milliseconds pause) const {
    pollfd p{wake.get(), POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(pause.count())) > 0;
  }

  void run() noexcept {
    while (true) {
      pollfd fds[2] = {{listener.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        log::warn(TARGET, "listener stopped: poll failed: {}", std::strerror(errno));
        return;
      }
      if (fds[1].revents != 0) return;
      if ((fds[0].revents & (POLLERR | POLLNVAL)) != 0) {
        log::warn(TARGET, "listener stopped: the socket failed");
        return;
      }
      if ((fds[0].revents & POLLIN) == 0) continue;
      UniqueFd connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!connection) {
        const int err = errno;
        if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR || err == ECONNABORTED) continue;
        if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM) {
          log::warn(TARGET, "cannot accept a connection: {}", std::strerror(err));
          if (pause_or_stop(std::chrono::milliseconds(100))) return;
          continue;
        }
        log::warn(TARGET, "listener stopped: accept failed: {}", std::strerror(err));
        return;
      }
      serve(connection.get());
    }
  }

  void serve(int fd) noexcept {
    try {
      ucred peer{};
      socklen_t length = sizeof peer;
      if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
        log::warn(TARGET, "connection refused: peer credentials unavailable: {}", std::strerror(errno));
        return;
      }
      if (!peer_allowed(peer.uid)) {
        log::warn(TARGET, "connection refused: peer uid {} is not ours", peer.uid);
        return;
      }
      const auto deadline = std::chrono::steady_clock::now() + options.read_timeout;
      char header[wire::HEADER_BYTES];
      auto got = component_support::read_until_full(fd, header, sizeof header, deadline);
      if (!got) {
        log::warn(TARGET, "hand-over dropped: {}", got.error().message);
        return;
      }
      if (*got == 0) return;  // a starting instance checking whether we are alive
      if (*got != sizeof header) {
        log::warn(TARGET, "hand-over dropped: incomplete message");
        return;
      }
      const std::uint32_t size = wire::read_length(header);
      if (size > options.max_message_bytes) {
        log::warn(TARGET, "hand-over dropped: message of {} bytes exceeds {}", size,
                  options.max_message_bytes);
        return;
      }
      std::string body(size, '\0');
      got = component_support::read_until_full(fd, body.data(), body.size(), deadline);
      if (!got || *got != body.size()) {
        log::warn(TARGET, "hand-over dropped: {}",
                  got ? std::string("incomplete message") : got.error().message);
        return;
      }
      auto launch = decode_message_body(body);
      if (!launch) {
        log::warn(TARGET, "hand-over dropped: {}", launch.error().message);
        return;
      }
      // The launch is taken only once the other side knows it may end.
      if (auto acked = component_support::write_all(fd, wire::ACK, deadline); !acked) {
        log::warn(TARGET, "hand-over dropped: cannot answer: {}", acked.error().message);
        return;
      }
      on_launch(std::move(*launch));
    } catch (const std::exception& e) {
      log::warn(TARGET, "hand-over failed: {}", e.what());
    } catch (...) {
      log::warn(TARGET, "hand-over failed");
    }
  }
};

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() {
  stop();
}

const std::filesystem::path& Server::socket_path() const noexcept {
  return impl_->options.socket_path;
}

Result<std::unique_ptr<Server>> Server::start(ServerOptions options, LaunchHandler on_launch) {
  auto address = component_support::unix_address(options.socket_path);
  if (!address) return std::unexpected(address.error());
  auto lock = take_lock(options.lock_path, options.lock_timeout);
  if (!lock) return std::unexpected(lock.error());

  auto alive = someone_listens(*address);
  if (!alive) return std::unexpected(alive.error());
  if (*alive) return std::unique_ptr<Server>{};
  // What is left at the path is the socket of a run that ended without removing it.
  if (::unlink(options.socket_path.c_str()) != 0 && errno != ENOENT)
    return fw::error("cannot remove the stale socket {}: {}", options.socket_path.string(),
                     std::strerror(errno));

  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  impl->on_launch = std::move(on_launch);
  const auto& path = impl->options.socket_path;
  impl->listener.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!impl->listener) return fw::error("cannot create a socket: {}", std::strerror(errno));
  if (::bind(impl->listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
    return fw::error("cannot bind {}: {}", path.string(), std::strerror(errno));
  ::chmod(path.c_str(), 0600);
  struct stat st {};
  if (::listen(impl->listener.get(), 16) != 0 || ::stat(path.c_str(), &st) != 0) {
    const int err = errno;
    ::unlink(path.c_str());
    return fw::error("cannot listen on {}: {}", path.string(), std::strerror(err));
  }
  impl->device = st.st_dev;
  impl->inode = st.st_ino;
  impl->wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!impl->wake) {
    const int err = errno;
    ::unlink(path.c_str());
    return fw::error("cannot create an event descriptor: {}", std::strerror(err));
  }
  try {
    Impl* raw = impl.get();
    impl->thread = std::thread([raw] { raw->run(); });
  } catch (const std::system_error& e) {
    ::unlink(path.c_str());
    return fw::error("cannot start the listener thread: {}", e.what());
  }
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

void Server::stop() {
  if (!impl_) return;
  std::lock_guard guard(impl_->stop_mutex);
  if (impl_->stopped) return;
  impl_->stopped = true;
  const std::uint64_t one = 1;
  (void)!::write(impl_->wake.get(), &one, sizeof one);
  if (impl_->thread.joinable()) impl_->thread.join();
  // A later instance may have replaced a socket we lost; only our own file is removed.
  struct stat st {};
  const auto& path = impl_->options.socket_path;
  if (::lstat(path.c_str(), &st) == 0 && st.st_dev == impl_->device && st.st_ino == impl_->inode)
    ::unlink(path.c_str());
  impl_->listener.reset();
}

}  // namespace fw::single_instance
