/*
 * Runs the listening side of single instance on a thread of its own. `start` holds an exclusive
 * lock file while it probes for a live listener, removes a stale socket, and binds and listens.
 * `run` polls an eventfd, the listener and every open connection. Each connection is admitted by
 * peer uid, then reads a length-prefixed message without blocking against its own deadline, sends
 * the acknowledgement, and only then passes the decoded launch to `on_launch` on this thread.
 * `stop` wakes and joins the thread and removes the socket file only if it is still the one this
 * server created.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "fw/components/single_instance.h"
#include "fw/support/log.h"
#include "fw/support/unique_fd.h"
#include "single_instance_wire.h"
#include "socket_io.h"

namespace fw::single_instance {

using fw::UniqueFd;

namespace {

constexpr std::string_view TARGET = "fw::single_instance";

// `O_NOFOLLOW` refuses a link at the lock path. The lock lives as long as the returned descriptor
// and is released when it is closed.
Result<UniqueFd> take_lock(const std::filesystem::path& path, std::chrono::milliseconds timeout) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return fw::error("cannot open the lock file {}: {}", path.string(), std::strerror(errno));
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    // A busy lock or a signal is retried every 10 ms until the timeout. Any other flock error
    // fails at once.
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
  // The probe is non-blocking, so it never waits for a busy listener.
  if (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
  // A non-blocking connect to a listener with a full backlog: it is alive.
  if (errno == EAGAIN || errno == EINPROGRESS) return true;
  // A socket file left by an ended run gives ECONNREFUSED, so it counts as nobody listening.
  if (errno == ENOENT || errno == ECONNREFUSED) return false;
  return fw::error("cannot probe {}: {}", address.sun_path, std::strerror(errno));
}

}  // namespace

// One accepted connection on its way from the first byte to the answer.
struct Connection {
  UniqueFd fd;
  // Set once at accept, so it limits the whole exchange, the answer included.
  component_support::Deadline deadline;
  char header[wire::HEADER_BYTES] = {};
  std::size_t header_got = 0;
  // Taken from the header once all of it has arrived. Before that, it is 0.
  std::uint32_t body_size = 0;
  std::string body;
  // Once the message is read: the launch waits here until the answer is out.
  std::optional<Launch> launch;
  // Points into `wire::ACK` and shrinks as bytes are sent.
  std::string_view unsent;

  bool answering() const { return launch.has_value(); }
};

struct Server::Impl {
  ServerOptions options;
  LaunchHandler on_launch;
  UniqueFd listener;
  UniqueFd wake;
  // The device and inode identify the socket file this server bound, for the check in `stop`.
  dev_t device = 0;
  ino_t inode = 0;
  std::thread thread;
  std::mutex stop_mutex;
  bool stopped = false;
  std::vector<Connection> connections;  // server thread only

  bool peer_allowed(uid_t uid) const {
    // Without a custom check, only peers with this process's effective uid are admitted.
    return options.peer_allowed ? options.peer_allowed(uid) : uid == ::geteuid();
  }

  // Milliseconds until the nearest deadline; -1 without connections.
  int poll_timeout() const {
    if (connections.empty()) return -1;
    auto nearest = connections.front().deadline;
    for (const auto& c : connections) nearest = std::min(nearest, c.deadline);
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(nearest - std::chrono::steady_clock::now()).count();
    // The wait is rounded up and kept between 0 and 60 s. For example, 2.3 ms left gives 3. A
    // deadline already passed gives 0, so expiry runs at once.
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
  }

  void run() noexcept {
    std::vector<pollfd> fds;
    auto paused_until = std::chrono::steady_clock::time_point{};
    while (true) {
      const auto now = std::chrono::steady_clock::now();
      // When full or paused, the listener is still polled but with no events, so only its errors
      // are reported.
      const bool accepting = connections.size() < options.max_connections && now >= paused_until;
      fds.clear();
      fds.push_back({wake.get(), POLLIN, 0});
      fds.push_back({listener.get(), static_cast<short>(accepting ? POLLIN : 0), 0});
      for (const auto& c : connections)
        fds.push_back({c.fd.get(), static_cast<short>(c.answering() ? POLLOUT : POLLIN), 0});
      int timeout = poll_timeout();
      if (now < paused_until) {
        const int pause =
            static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(paused_until - now).count());
        // A pause in accepting caps the wait, so accepting starts again when the pause ends.
        timeout = timeout < 0 ? pause : std::min(timeout, pause);
      }
      if (::poll(fds.data(), fds.size(), timeout) < 0) {
        if (errno == EINTR) continue;
        log::warn(TARGET, "listener stopped: poll failed: {}", std::strerror(errno));
        return;
      }
      // Any event on the eventfd means `stop` was called.
      if (fds[0].revents != 0) return;
      if ((fds[1].revents & (POLLERR | POLLNVAL)) != 0) {
        log::warn(TARGET, "listener stopped: the socket failed");
        return;
      }
      // Connections first: the vector may grow below, and fds[i + 2] belongs to connections[i].
      for (std::size_t i = 0; i < connections.size(); ++i) {
        if (fds[i + 2].revents != 0) step(connections[i]);
      }
      // Runs before accepting, so freed slots count toward the limit and new connections are not
      // checked against stale time.
      expire_and_remove_finished();
      if ((fds[1].revents & POLLIN) != 0) {
        if (!accept_ready(paused_until)) return;
      }
    }
  }

  // Takes every connection waiting in the backlog, up to the limit. false: the listener
  // is broken and the thread ends.
  bool accept_ready(std::chrono::steady_clock::time_point& paused_until) {
    // Accepts until the backlog is empty or the connection limit is reached.
    while (connections.size() < options.max_connections) {
      UniqueFd connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!connection) {
        const int err = errno;
        if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR || err == ECONNABORTED) return true;
        // These errors leave the connection in the backlog, and the level-triggered poll would
        // report it again at once. The 100 ms pause keeps the loop from spinning.
        if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM) {
          log::warn(TARGET, "cannot accept a connection: {}", std::strerror(err));
          paused_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
          return true;
        }
        log::warn(TARGET, "listener stopped: accept failed: {}", std::strerror(err));
        return false;
      }
      // A refused descriptor is closed as `connection` goes out of scope.
      if (!admitted(connection.get())) continue;
      Connection c;
      c.fd = std::move(connection);
      c.deadline = std::chrono::steady_clock::now() + options.read_timeout;
      connections.push_back(std::move(c));
      // Usually the message is already there.
      step(connections.back());
      // The first `step` may already have finished the connection, launch handed on included. In
      // that case it is removed here.
      if (!connections.back().fd) connections.pop_back();
    }
    return true;
  }

  bool admitted(int fd) const {
    ucred peer{};
    socklen_t length = sizeof peer;
    // SO_PEERCRED gives the credentials the peer had when it connected.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
      log::warn(TARGET, "connection refused: peer credentials unavailable: {}", std::strerror(errno));
      return false;
    }
    if (!peer_allowed(peer.uid)) {
      log::warn(TARGET, "connection refused: peer uid {} is not ours", peer.uid);
      return false;
    }
    return true;
  }

  void expire_and_remove_finished() {
    const auto now = std::chrono::steady_clock::now();
    for (auto& c : connections) {
      // Connections already closed are skipped here and removed by the erase below.
      if (!c.fd || now < c.deadline) continue;
      log::warn(TARGET, "hand-over dropped: no whole message within {} ms (after {} bytes)",
                options.read_timeout.count(), c.header_got + c.body.size());
      c.fd.reset();
    }
    std::erase_if(connections, [](const Connection& c) { return !c.fd; });
  }

  // Moves one connection on as far as its socket allows; a finished or failed
  // connection is closed (its descriptor reset) and removed by the caller.
  void step(Connection& c) noexcept {
    // The catches keep an exception from decoding or from `on_launch` confined to this connection,
    // so it cannot end the listener thread.
    try {
      if (c.answering()) {
        answer(c);
      } else {
        read_some(c);
        // A read that completes the message switches to answering, and the answer is tried right
        // away.
        if (c.fd && c.answering()) answer(c);
      }
    } catch (const std::exception& e) {
      log::warn(TARGET, "hand-over failed: {}", e.what());
      c.fd.reset();
    } catch (...) {
      log::warn(TARGET, "hand-over failed");
      c.fd.reset();
    }
  }

  void drop(Connection& c, std::string_view why) {
    log::warn(TARGET, "hand-over dropped: {}", why);
    c.fd.reset();
  }

  void read_some(Connection& c) {
    // Reads until the socket would block, so one poll event takes in everything that has arrived.
    char chunk[16384];
    while (true) {
      const ssize_t n = ::recv(c.fd.get(), chunk, sizeof chunk, MSG_DONTWAIT);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return;
        return drop(c, fmt::format("read failed: {}", std::strerror(errno)));
      }
      if (n == 0) {
        // Nothing at all: a starting instance checking whether we are alive.
        if (c.header_got == 0) {
          c.fd.reset();
          return;
        }
        return drop(c, "incomplete message");
      }
      std::string_view data(chunk, static_cast<std::size_t>(n));
      // One chunk may hold the rest of the header and the start of the body. An incomplete header
      // waits for more.
      if (c.header_got < sizeof c.header) {
        const std::size_t take = std::min(data.size(), sizeof c.header - c.header_got);
        std::memcpy(c.header + c.header_got, data.data(), take);
        c.header_got += take;
        data.remove_prefix(take);
        if (c.header_got < sizeof c.header) continue;
        c.body_size = wire::read_length(c.header);
        // The announced size is checked before any body byte is stored.
        if (c.body_size > options.max_message_bytes)
          return drop(c,
                      fmt::format("message of {} bytes exceeds {}", c.body_size, options.max_message_bytes));
      }
      // Grows with what arrives, so a client that announces much and sends little costs little.
      if (data.size() > c.body_size - c.body.size()) return drop(c, "more bytes than the message announced");
      // The check above holds the body to the announced size. For example, with 10 announced, 8
      // held and 5 arriving, 5 > 2 and the connection is dropped. An announced size of 0 decodes
      // an empty body at once.
      c.body.append(data);
      if (c.body.size() == c.body_size) {
        auto launch = decode_message_body(c.body);
        if (!launch) return drop(c, launch.error().message);
        // Frees the buffer; the decoded launch is all that is kept.
        c.body = {};
        c.launch = std::move(*launch);
        c.unsent = wire::ACK;
        return;
      }
    }
  }

  // The launch is taken only once the other side knows it may end.
  void answer(Connection& c) {
    while (!c.unsent.empty()) {
      // MSG_NOSIGNAL makes a peer that has gone away give EPIPE instead of SIGPIPE.
      const ssize_t n = ::send(c.fd.get(), c.unsent.data(), c.unsent.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return;
        return drop(c, fmt::format("cannot answer: {}", std::strerror(errno)));
      }
      c.unsent.remove_prefix(static_cast<std::size_t>(n));
    }
    Launch launch = std::move(*c.launch);
    // The socket is closed before the handler runs. The handler runs on this thread, so a slow one
    // holds up every other connection.
    c.fd.reset();
    on_launch(std::move(launch));
  }
};

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() {
  // Stopping here ends the thread before `impl_` is destroyed.
  stop();
}

const std::filesystem::path& Server::socket_path() const noexcept {
  return impl_->options.socket_path;
}

Result<std::unique_ptr<Server>> Server::start(ServerOptions options, LaunchHandler on_launch) {
  auto address = component_support::unix_address(options.socket_path);
  if (!address) return std::unexpected(address.error());
  // `lock` lives until `start` returns, so probe, unlink, bind and listen happen under it. Two
  // starters therefore cannot both find nobody and both bind.
  auto lock = take_lock(options.lock_path, options.lock_timeout);
  if (!lock) return std::unexpected(lock.error());

  auto alive = someone_listens(*address);
  if (!alive) return std::unexpected(alive.error());
  // An empty pointer, not an error, means another instance already listens. Otherwise a file left
  // at the path is unlinked before binding.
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
  // Binding creates the socket file. Its mode is then set to 0600, whatever the umask gave.
  if (::bind(impl->listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
    return fw::error("cannot bind {}: {}", path.string(), std::strerror(errno));
  ::chmod(path.c_str(), 0600);
  struct stat st {};
  // The backlog is max_connections capped at SOMAXCONN. The stat records the identity of the new
  // file.
  if (::listen(impl->listener.get(),
               static_cast<int>(std::min<std::size_t>(impl->options.max_connections, SOMAXCONN))) != 0 ||
      ::stat(path.c_str(), &st) != 0) {
    // errno is saved before the unlink, which could overwrite it.
    const int err = errno;
    ::unlink(path.c_str());
    return fw::error("cannot listen on {}: {}", path.string(), std::strerror(err));
  }
  impl->device = st.st_dev;
  impl->inode = st.st_ino;
  // The eventfd is what `stop` writes to; the thread polls it as fds[0].
  impl->wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!impl->wake) {
    const int err = errno;
    ::unlink(path.c_str());
    return fw::error("cannot create an event descriptor: {}", std::strerror(err));
  }
  try {
    // The thread gets the Impl itself, not the pointer to it. Moving the unique_ptr into the
    // Server leaves the object in place, and `stop` joins the thread before the Impl can go away.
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
  // The flag under the mutex lets `stop` run more than once, and from several threads, with one
  // real effect.
  std::lock_guard guard(impl_->stop_mutex);
  if (impl_->stopped) return;
  impl_->stopped = true;
  // Writing to the eventfd makes fds[0] readable, and `run` returns.
  const std::uint64_t one = 1;
  (void)!::write(impl_->wake.get(), &one, sizeof one);
  if (impl_->thread.joinable()) impl_->thread.join();
  // A later instance may have replaced a socket we lost; only our own file is removed.
  struct stat st {};
  const auto& path = impl_->options.socket_path;
  // Another instance may have replaced the socket file at the same path; only a file with the
  // recorded device and inode is unlinked.
  if (::lstat(path.c_str(), &st) == 0 && st.st_dev == impl_->device && st.st_ino == impl_->inode)
    ::unlink(path.c_str());
  // The listener is closed only after the thread has been joined.
  impl_->listener.reset();
}

}  // namespace fw::single_instance
