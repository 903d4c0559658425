/*
 * Provides a logging component that sets the global log level and installs a standard-output sink
 * and a rotating file sink when `initialize` runs. The destructor removes those sinks again. The
 * log file sits at a path built from the application's identifier and product name under the XDG
 * state directory. Pages cannot use this component: their "log" command is always rejected.
 */
#include "fw/components/logging.h"

#include <system_error>

#include "fw/app.h"
#include "fw/invoke.h"
#include "fw/support/atomic_file.h"
#include "fw/support/xdg.h"

namespace fw::logging {
namespace {

constexpr std::string_view TARGET = "fw::log";

}  // namespace

// Example: identifier "my.app" and product name "Notes" give state_home/my.app/logs/Notes.log.
std::filesystem::path log_file_path(std::string_view identifier, std::string_view product_name) {
  return xdg::state_home() / std::string(identifier) / "logs" / (std::string(product_name) + ".log");
}

Logging::Logging(Options options) : options_(options) {}

Logging::~Logging() {
  if (stdout_sink_) log::remove_sink(stdout_sink_);
  if (file_sink_) log::remove_sink(file_sink_);
}

// The settings are ignored; only the options given at construction count.
Status Logging::initialize(const AppHandle& app, const Json* settings) {
  (void)settings;
  const auto& config = app.config();
  // Both names are needed to build the file path, so without them no sink is installed and
  // initialization fails.
  if (config.identifier.empty() || config.product_name.empty())
    return fw::error("the log file needs the application's identifier and product name");
  log::set_level(options_.level);
  if (options_.to_stdout && !stdout_sink_) {
    stdout_sink_ = std::make_shared<log::StdoutSink>();
    log::add_sink(stdout_sink_);
  }
  // Each sink is created only once, so calling this a second time does not add duplicate sinks.
  if (!file_sink_) {
    path_ = log_file_path(config.identifier, config.product_name);
    // A failure here is only remembered; the sink is created anyway and the warning is written
    // once the sinks are in place.
    auto made = create_private_directories(path_.parent_path());
    // Without its directory the file sink reports its own failure once; standard output
    // keeps working, and a missing log never stops the application.
    file_sink_ = std::make_shared<log::RotatingFileSink>(path_, options_.max_file_bytes);
    log::add_sink(file_sink_);
    if (!made) log::warn(TARGET, "cannot create the log directory: {}", made.error().message);
  }
  return {};
}

bool Logging::handle_command(std::string_view command, InvokeCall& call) {
  // Returning false leaves any other command to other handlers.
  if (command != "log") return false;
  call.responder.reject("log is not allowed from pages");
  return true;
}

}  // namespace fw::logging

namespace fw {

std::unique_ptr<Component> make_logging(logging::Options options) {
  return std::make_unique<logging::Logging>(options);
}

}  // namespace fw
