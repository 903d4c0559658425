// One running instance per user: a later launch hands its command line and working
// directory to the running instance over a Unix socket in a private directory, then ends.
//
// Wire form of one hand-over: a 4-byte big-endian length, then the JSON text
// {"args":[...],"cwd":"...","activation_token":"..."}; the running instance answers "ok".
// The arguments are the whole argv of the later launch, argv[0] included (callbacks that
// look for URLs skip it as they skip any other non-URL argument), or as many of them, in
// order, as fit into MAX_MESSAGE_BYTES. Invalid UTF-8 in an argument is carried as U+FFFD.
// "activation_token" (the later launch's XDG_ACTIVATION_TOKEN or DESKTOP_STARTUP_ID) is
// left out when there is none; a reader that does not know it skips it, and a message
// without it reads as a launch without a token.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fw/component.h"
#include "fw/support/result.h"

namespace fw {

class AppHandle;
namespace detail {
struct AppCore;
}

namespace single_instance {

// Runs on a worker of the async runtime, once per later launch, in the order of arrival.
// `activation_token` lets the window be brought to the front on behalf of the later launch
// (empty when it had none).
using SecondInstanceCallback = std::function<void(const AppHandle& app, std::vector<std::string> args,
                                                  std::string cwd, std::string activation_token)>;

struct Launch {
  std::vector<std::string> args;
  std::string cwd;
  std::string activation_token;
  friend bool operator==(const Launch&, const Launch&) = default;
};

inline constexpr std::size_t MAX_MESSAGE_BYTES = std::size_t{1} << 20;
// Longer tokens, or ones with other than printable ASCII, are no token of a launcher.
inline constexpr std::size_t MAX_ACTIVATION_TOKEN_BYTES = 1024;

// The length prefix and the JSON text.
std::string encode_message(const Launch& launch);
// The JSON text after the length prefix. An unusable activation token is dropped, not
// the launch.
Result<Launch> decode_message_body(std::string_view body);

struct FittedLaunch {
  Launch launch;
  std::size_t dropped_args = 0;
};
// The launch with the longest leading run of its arguments whose message body stays
// within `max_body_bytes`; the arguments after it are dropped.
FittedLaunch fit_to_message(Launch launch, std::size_t max_body_bytes = MAX_MESSAGE_BYTES);

// The token a launcher gave this process: XDG_ACTIVATION_TOKEN, else DESKTOP_STARTUP_ID;
// empty when neither holds a usable one.
std::string activation_token_from_environment();

// A directory fit to hold the socket: a real directory (not a symlink) owned by `owner`
// with mode 0700.
Status check_private_directory(const std::filesystem::path& dir, uid_t owner);

// $XDG_RUNTIME_DIR when it passes check_private_directory, otherwise
// <fallback_base>/<identifier>-<uid>/, made with mode 0700 when missing and checked the
// same way (one that someone else made is refused).
Result<std::filesystem::path> choose_socket_directory(std::string_view identifier, uid_t uid,
                                                      const std::filesystem::path& fallback_base = "/tmp");

// The client side of a later launch. true: the running instance took the launch;
// false: nobody listens on the path (no socket, or a stale one); an error otherwise
// (no answer within `timeout`, refused). A launch too long for one message is cut as
// fit_to_message cuts it.
Result<bool> hand_over(const std::filesystem::path& socket_path, const Launch& launch,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
Result<bool> hand_over(const std::filesystem::path& socket_path, const std::vector<std::string>& args,
                       std::string_view cwd,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

struct ServerOptions {
  std::filesystem::path socket_path;
  std::filesystem::path lock_path;  // serialises starting instances
  // Which peer user may hand over; empty: only our own uid.
  std::function<bool(uid_t)> peer_allowed;
  std::size_t max_message_bytes = MAX_MESSAGE_BYTES;
  // From its accept to its answer, per connection.
  std::chrono::milliseconds read_timeout{2000};
  std::chrono::milliseconds lock_timeout{3000};
  // Connections read at the same time; further ones wait in the backlog.
  std::size_t max_connections = 64;
};

// The listening side: a thread that accepts connections and reads them side by side, each
// within its own deadline, so a client that stalls holds up nobody else. It checks each
// peer's uid, reads one message, answers and hands the launch on.
class Server {
 public:
  using LaunchHandler = std::function<void(Launch)>;

  // Under the lock file: when an instance already answers on the path, nullptr; otherwise
  // a stale socket file is removed and this server listens on the path.
  static Result<std::unique_ptr<Server>> start(ServerOptions options, LaunchHandler on_launch);

  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Ends the thread and removes the socket file if it is still ours. Idempotent.
  void stop();
  const std::filesystem::path& socket_path() const noexcept;

 private:
  struct Impl;
  explicit Server(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// For tests and special start-ups; the defaults are what the application uses.
struct Options {
  std::optional<std::filesystem::path> directory;  // skips choose_socket_directory
  std::filesystem::path fallback_base = "/tmp";
  std::function<bool(uid_t)> peer_allowed;  // empty: our own uid only
  // Ends a later launch: 0 once handed over, 1 when a running instance never took it.
  std::function<void(int status)> end_process;          // empty: flush stdio, _Exit(status)
  std::function<std::vector<std::string>()> arguments;  // empty: /proc/self/cmdline
  std::function<std::string()> activation_token;        // empty: from the environment
  // How long a later launch keeps trying an instance that is alive but does not answer.
  std::chrono::milliseconds hand_over_window{5000};
};

class SingleInstance final : public Component {
 public:
  SingleInstance(SecondInstanceCallback callback, Options options);
  ~SingleInstance() override;

  std::string_view name() const override { return "single-instance"; }
  // Hands the launch over and ends the process, or becomes the running instance. Runs
  // before the other components open the log file that the running instance writes.
  void before_initialize(const AppHandle& app) override;
  // Launches that arrived since before_initialize reach the callback from here on.
  void before_run(const AppHandle& app) override;
  void exiting(const AppHandle& app) override;

  // The socket this instance listens on, once before_run made it the running instance.
  std::optional<std::filesystem::path> listening_path() const;

 private:
  struct Queue;
  void deliver(Launch launch);
  void drain();  // with queue_->draining set by the caller
  void end_process(int status) const;

  // Said once logging is up: before it, a warning would reach no log.
  std::vector<std::string> deferred_warnings_;
  SecondInstanceCallback callback_;
  Options options_;
  std::weak_ptr<detail::AppCore> app_;
  std::shared_ptr<Queue> queue_;
  mutable std::mutex mutex_;
  std::unique_ptr<Server> server_;
};

}  // namespace single_instance

std::unique_ptr<Component> make_single_instance(single_instance::SecondInstanceCallback callback,
                                                single_instance::Options options = {});

}  // namespace fw
