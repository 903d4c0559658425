/*
 * Makes the first launch of an application the running instance and hands each later launch over
 * to it. In `before_initialize`, a launch collects its argv, working directory and activation
 * token, then keeps trying `hand_over` within a time window. It exits with 0 once the launch is
 * taken, starts its own `Server` when nobody listens, and exits with 1 if the window runs out. The
 * server thread passes each received launch to `deliver`, which queues it. `before_run` opens the
 * queue, and `drain` runs the callback for queued launches one by one on a runtime worker.
 * `exiting` and the destructor stop the server.
 */
#include "fw/components/single_instance.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <thread>

#include "fw/app.h"
#include "fw/support/log.h"
#include "process_args.h"
#include "single_instance_wire.h"

namespace fw::single_instance {
namespace {

constexpr std::string_view TARGET = "fw::single_instance";

// Logging is not set up yet when a later launch ends, and must not be: the running
// instance owns the log file. What such a launch has to say goes to standard error.
template <class... Args>
void tell_stderr(fmt::format_string<Args...> format, Args&&... args) {
  // The message and its newline go out in one fprintf.
  const std::string line = fmt::format(format, std::forward<Args>(args)...);
  std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace

// XDG_ACTIVATION_TOKEN is tried before DESKTOP_STARTUP_ID, and an unusable value falls through to
// the next name. The result is empty when neither name gives a usable value.
std::string activation_token_from_environment() {
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && usable_activation_token(value)) return value;
  }
  return {};
}

// Launches wait here until a runtime worker takes them; one drain task at a time keeps
// them in order even though the runtime has several workers. Nothing is drained before
// the application runs.
struct SingleInstance::Queue {
  std::mutex mutex;
  std::deque<Launch> pending;
  // True from the moment a drain task is scheduled until that task finds the queue empty. This
  // keeps it to one task at a time.
  bool draining = false;
  // Stays false until `before_run`, so launches that arrive earlier only pile up.
  bool open = false;
};

// `queue_` is shared so that a drain task keeps the queue alive through its own copy of the
// pointer.
SingleInstance::SingleInstance(SecondInstanceCallback callback, Options options)
    : callback_(std::move(callback)), options_(std::move(options)), queue_(std::make_shared<Queue>()) {}

// The server is taken out under the lock and stopped after it is released. `stop` joins the
// listener thread, which would otherwise be waited on while `mutex_` is held.
SingleInstance::~SingleInstance() {
  std::unique_ptr<Server> server;
  {
    std::lock_guard lock(mutex_);
    server = std::move(server_);
  }
  if (server) server->stop();
}

// When a caller supplies `end_process`, it replaces the exit, and `before_initialize` returns
// right after calling it.
void SingleInstance::end_process(int status) const {
  if (options_.end_process) {
    options_.end_process(status);
    return;
  }
  // No window was built and nothing needs tearing down.
  std::fflush(stdout);
  std::fflush(stderr);
  // _Exit runs no atexit handlers or static destructors and flushes no stdio buffers, which is why
  // both streams are flushed first.
  std::_Exit(status);
}

void SingleInstance::before_initialize(const AppHandle& app) {
  app_ = app.core();
  const std::string& identifier = app.config().identifier;
  std::filesystem::path directory;
  if (options_.directory) {
    directory = *options_.directory;
  } else {
    // If no directory can be chosen, single instance is off, but the application still starts. The
    // warning waits for `before_run`, when logging exists.
    auto chosen = choose_socket_directory(identifier, ::geteuid(), options_.fallback_base);
    if (!chosen) {
      deferred_warnings_.push_back(fmt::format("single instance disabled: {}", chosen.error().message));
      return;
    }
    directory = std::move(*chosen);
  }
  ServerOptions server_options;
  // Example: identifier "my.app" gives directory/my.app.sock and directory/my.app.lock.
  server_options.socket_path = directory / (identifier + ".sock");
  server_options.lock_path = directory / (identifier + ".lock");
  server_options.peer_allowed = options_.peer_allowed;

  Launch launch;
  // A supplied arguments function takes precedence over procfs. If procfs cannot be read, the
  // launch is handed over with no arguments.
  if (options_.arguments) {
    launch.args = options_.arguments();
  } else if (auto read = component_support::process_arguments()) {
    launch.args = std::move(*read);
  } else {
    tell_stderr("command line unreadable, handing over none: {}", read.error().message);
    deferred_warnings_.push_back(fmt::format("command line unreadable: {}", read.error().message));
  }
  launch.cwd = component_support::current_directory();
  launch.activation_token =
      options_.activation_token ? options_.activation_token() : activation_token_from_environment();
  // Trims the launch to fit one message. `dropped_args` counts the trailing arguments that were
  // removed.
  auto fitted = fit_to_message(std::move(launch));

  // An instance that is alive but busy (or starting, or briefly unable to answer) gets a
  // few seconds; a second instance on the same profile is never the way out.
  const auto until = std::chrono::steady_clock::now() + options_.hand_over_window;
  // Holds the reason from the last round, which goes into the final message.
  std::string failure = "no answer";
  while (true) {
    // This can go negative once the window has passed. The `max` still gives each attempt 200 ms;
    // for example, 50 ms left still allows a 200 ms try.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    auto handed =
        hand_over(server_options.socket_path, fitted.launch, std::max(left, std::chrono::milliseconds(200)));
    // A value of true means the launch was taken. False means nobody listens, and an error means
    // someone may be there but did not take it; both of the latter lead to another round.
    if (handed && *handed) {
      if (fitted.dropped_args > 0)
        tell_stderr("the command line was too long: the last {} argument(s) were not handed over",
                    fitted.dropped_args);
      tell_stderr("launch handed to the running instance");
      end_process(0);
      return;
    }
    if (handed) {
      // Nobody listens: this process becomes the running instance, unless one began
      // listening meanwhile (then the next round hands over to it).
      auto server = Server::start(server_options, [this](Launch l) { deliver(std::move(l)); });
      // The handler captures `this`, so the server must stop before this object goes away;
      // `exiting` and the destructor do that.
      if (!server) {
        deferred_warnings_.push_back(
            fmt::format("running without single instance: {}", server.error().message));
        return;
      }
      // An empty pointer means `Server::start` found a listener while holding the lock. The next
      // round hands over to it.
      if (*server) {
        std::lock_guard lock(mutex_);
        server_ = std::move(*server);
        return;
      }
      failure = "an instance began listening meanwhile";
    } else {
      failure = handed.error().message;
    }
    // Rounds repeat every 100 ms until the window ends, whatever the failure was.
    if (std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Reached only when no round succeeded and this process did not become the listener.
  tell_stderr(
      "{} is already running, but its instance at {} did not take this launch ({}); not starting a "
      "second instance on the same profile",
      app.config().product_name, server_options.socket_path.string(), failure);
  end_process(1);
}

void SingleInstance::before_run(const AppHandle& app) {
  (void)app;
  // Warnings gathered before logging existed are written now, then cleared so they are written
  // only once.
  for (const auto& warning : deferred_warnings_) log::warn(TARGET, "{}", warning);
  deferred_warnings_.clear();
  bool start = false;
  {
    std::lock_guard lock(queue_->mutex);
    queue_->open = true;
    // A drain starts here only for launches that arrived before the queue opened, and only if no
    // drain is already running.
    start = !queue_->pending.empty() && !queue_->draining;
    if (start) queue_->draining = true;
  }
  if (start) drain();
}

// Called on the server thread for each launch it takes.
void SingleInstance::deliver(Launch launch) {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->pending.push_back(std::move(launch));
    // While the queue is closed, or a drain is running, the launch just waits; the running drain
    // task will also pick up this one.
    if (!queue_->open || queue_->draining) return;
    queue_->draining = true;
  }
  drain();
}

void SingleInstance::drain() {
  auto core = app_.lock();
  // With the application gone, `draining` is reset and the pending launches stay in the queue.
  if (!core) {
    std::lock_guard lock(queue_->mutex);
    queue_->draining = false;
    return;
  }
  AppHandle app(core);
  // The task holds copies of the queue, callback and weak app, not `this`. It clears `draining`
  // under the same lock as its emptiness check, so a `deliver` arriving after that starts a new
  // task.
  app.runtime().spawn([queue = queue_, callback = callback_, weak = app_] {
    while (true) {
      Launch next;
      {
        std::lock_guard lock(queue->mutex);
        if (queue->pending.empty()) {
          queue->draining = false;
          return;
        }
        next = std::move(queue->pending.front());
        queue->pending.pop_front();
      }
      auto alive = weak.lock();
      // A launch popped after the application is gone, or when there is no callback, is discarded.
      if (!alive || !callback) continue;
      try {
        // An exception from the callback is logged and the loop goes on with the next launch.
        callback(AppHandle(alive), std::move(next.args), std::move(next.cwd),
                 std::move(next.activation_token));
      } catch (const std::exception& e) {
        log::warn(TARGET, "second-instance callback failed: {}", e.what());
      } catch (...) {
        log::warn(TARGET, "second-instance callback failed");
      }
    }
  });
}

// Does the same as the destructor. Whichever runs second finds `server_` empty and does nothing.
void SingleInstance::exiting(const AppHandle& app) {
  (void)app;
  std::unique_ptr<Server> server;
  {
    std::lock_guard lock(mutex_);
    server = std::move(server_);
  }
  if (server) server->stop();
}

// Empty when this process is not listening: single instance is off, another instance took the
// launch, or the server was stopped.
std::optional<std::filesystem::path> SingleInstance::listening_path() const {
  std::lock_guard lock(mutex_);
  if (!server_) return std::nullopt;
  return server_->socket_path();
}

}  // namespace fw::single_instance

namespace fw {

std::unique_ptr<Component> make_single_instance(single_instance::SecondInstanceCallback callback,
                                                single_instance::Options options) {
  return std::make_unique<single_instance::SingleInstance>(std::move(callback), std::move(options));
}

}  // namespace fw
