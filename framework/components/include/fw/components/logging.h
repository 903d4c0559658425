// The logging component: sets up the process's log facade when the application is built.
//
// Level Info; lines go to standard output and to one file,
// <XDG_STATE_HOME>/<identifier>/logs/<productName>.log (~/.local/state/... by default),
// which is deleted and begun anew before a write would take it past 40,000 bytes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "fw/component.h"
#include "fw/support/log.h"
#include "fw/support/result.h"

namespace fw {

class AppHandle;

namespace logging {

struct Options {
  log::Level level = log::Level::Info;
  bool to_stdout = true;
  std::size_t max_file_bytes = log::RotatingFileSink::default_max_bytes;
};

// Where the application's log file lives.
std::filesystem::path log_file_path(std::string_view identifier, std::string_view product_name);

class Logging final : public Component {
 public:
  explicit Logging(Options options);
  ~Logging() override;  // takes its sinks out of the facade

  std::string_view name() const override { return "log"; }
  Status initialize(const AppHandle& app, const Json* settings) override;
  bool handle_command(std::string_view command, InvokeCall& call) override;

  // Empty until initialize made the file sink.
  const std::filesystem::path& file_path() const noexcept { return path_; }

 private:
  Options options_;
  std::filesystem::path path_;
  std::shared_ptr<log::Sink> stdout_sink_;
  std::shared_ptr<log::Sink> file_sink_;
};

}  // namespace logging

std::unique_ptr<Component> make_logging(logging::Options options = {});

}  // namespace fw
