// One running instance per user: a later launch hands its command line and working
// directory to the running instance over a Unix socket in a private directory, then ends.
//
// Wire form of one hand-over: a 4-byte big-endian length, then the JSON text
// {"args":[...],"cwd":"..."}; the running instance answers "ok". The arguments are the
// whole argv of the later launch, argv[0] included (callbacks that look for URLs skip it as
// they skip any other non-URL argument). Invalid UTF-8 in an argument is carried as U+FFFD.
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
using SecondInstanceCallback =
    std::function<void(const AppHandle& app, std::vector<std::string> args, std::string cwd)>;

struct Launch {
  std::vector<std::string> args;
  std::string cwd;
  friend bool operator==(const Launch&, const Launch&) = default;
};

inline constexpr std::size_t MAX_MESSAGE_BYTES = std::size_t{1} << 20;

// The length prefix and the JSON text.
std::string encode_message(const Launch& launch);
// The JSON text after the length prefix.
Result<Launch> decode_message_body(std::string_view body);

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
// (no answer within `timeout`, refused, message too long).
Result<bool> hand_over(const std::filesystem::path& socket_path, const std::vector<std::string>& args,
                       std::string_view cwd,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

struct ServerOptions {
  std::filesystem::path socket_path;
  std::filesystem::path lock_path;  // serialises starting instances
  // Which peer user may hand over; empty: only our own uid.
  std::function<bool(uid_t)> peer_allowed;
  std::size_t max_message_bytes = MAX_MESSAGE_BYTES;
  std::chrono::milliseconds read_timeout{2000};
  std::chrono::milliseconds lock_timeout{3000};
};

// The listening side: a thread that accepts one connection at a time, checks the peer's
// uid, reads one message, answers and hands the launch on.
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
  std::function<bool(uid_t)> peer_allowed;              // empty: our own uid only
  std::function<void()> end_process;                    // empty: flush stdio, _Exit(0)
  std::function<std::vector<std::string>()> arguments;  // empty: /proc/self/cmdline
};

class SingleInstance final : public Component {
 public:
  SingleInstance(SecondInstanceCallback callback, Options options);
  ~SingleInstance() override;

  std::string_view name() const override { return "single-instance"; }
  void before_run(const AppHandle& app) override;
  void exiting(const AppHandle& app) override;

  // The socket this instance listens on, once before_run made it the running instance.
  std::optional<std::filesystem::path> listening_path() const;

 private:
  struct Queue;
  void deliver(Launch launch);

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
