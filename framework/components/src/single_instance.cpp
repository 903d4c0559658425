#include "fw/components/single_instance.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>

#include "fw/app.h"
#include "fw/support/log.h"
#include "process_args.h"

namespace fw::single_instance {
namespace {

constexpr std::string_view TARGET = "fw::single_instance";

[[noreturn]] void end_second_instance() {
  // No window was built and nothing needs tearing down: leave with the log lines written.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);
}

}  // namespace

// Launches wait here until a runtime worker takes them; one drain task at a time keeps
// them in order even though the runtime has several workers.
struct SingleInstance::Queue {
  std::mutex mutex;
  std::deque<Launch> pending;
  bool draining = false;
};

SingleInstance::SingleInstance(SecondInstanceCallback callback, Options options)
    : callback_(std::move(callback)), options_(std::move(options)), queue_(std::make_shared<Queue>()) {}

SingleInstance::~SingleInstance() {
  std::unique_ptr<Server> server;
  {
    std::lock_guard lock(mutex_);
    server = std::move(server_);
  }
  if (server) server->stop();
}

void SingleInstance::before_run(const AppHandle& app) {
  app_ = app.core();
  const std::string& identifier = app.config().identifier;
  std::filesystem::path directory;
  if (options_.directory) {
    directory = *options_.directory;
  } else {
    auto chosen = choose_socket_directory(identifier, ::geteuid(), options_.fallback_base);
    if (!chosen) {
      log::warn(TARGET, "single instance disabled: {}", chosen.error().message);
      return;
    }
    directory = std::move(*chosen);
  }
  ServerOptions server_options;
  server_options.socket_path = directory / (identifier + ".sock");
  server_options.lock_path = directory / (identifier + ".lock");
  server_options.peer_allowed = options_.peer_allowed;

  std::vector<std::string> args;
  if (options_.arguments) {
    args = options_.arguments();
  } else if (auto read = component_support::process_arguments()) {
    args = std::move(*read);
  } else {
    log::warn(TARGET, "command line unreadable, handing over none: {}", read.error().message);
  }
  const std::string cwd = component_support::current_directory();

  // Two rounds at most: an instance that starts between our look and our lock wins.
  for (int round = 0; round < 2; ++round) {
    auto handed = hand_over(server_options.socket_path, args, cwd);
    if (!handed) {
      // Someone answers but takes nothing: run on our own rather than not at all.
      log::warn(TARGET, "running without single instance: {}", handed.error().message);
      return;
    }
    if (*handed) {
      log::info(TARGET, "launch handed to the running instance");
      if (options_.end_process) {
        options_.end_process();
        return;
      }
      end_second_instance();
    }
    auto server = Server::start(server_options, [this](Launch launch) { deliver(std::move(launch)); });
    if (!server) {
      log::warn(TARGET, "running without single instance: {}", server.error().message);
      return;
    }
    if (*server) {
      std::lock_guard lock(mutex_);
      server_ = std::move(*server);
      return;
    }
  }
  log::warn(TARGET, "running without single instance: no stable running instance at {}",
            server_options.socket_path.string());
}

void SingleInstance::deliver(Launch launch) {
  auto core = app_.lock();
  if (!core) return;
  AppHandle app(core);
  {
    std::lock_guard lock(queue_->mutex);
    queue_->pending.push_back(std::move(launch));
    if (queue_->draining) return;
    queue_->draining = true;
  }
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
      if (!alive || !callback) continue;
      try {
        callback(AppHandle(alive), std::move(next.args), std::move(next.cwd));
      } catch (const std::exception& e) {
        log::warn(TARGET, "second-instance callback failed: {}", e.what());
      } catch (...) {
        log::warn(TARGET, "second-instance callback failed");
      }
    }
  });
}

void SingleInstance::exiting(const AppHandle& app) {
  (void)app;
  std::unique_ptr<Server> server;
  {
    std::lock_guard lock(mutex_);
    server = std::move(server_);
  }
  if (server) server->stop();
}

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
