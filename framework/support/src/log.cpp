#include "fw/support/log.h"

#include <algorithm>
#include <atomic>
#include <ctime>

namespace fw::log {
namespace {

struct Logger {
  std::mutex mutex;
  std::vector<std::shared_ptr<Sink>> sinks;
  std::atomic<Level> level{Level::Info};
};

Logger& logger() noexcept {
  // Never destroyed: threads may still log while statics are torn down at exit.
  static Logger* instance = new Logger;
  return *instance;
}

}  // namespace

std::string_view level_name(Level level) noexcept {
  switch (level) {
    case Level::Trace:
      return "TRACE";
    case Level::Debug:
      return "DEBUG";
    case Level::Info:
      return "INFO";
    case Level::Warn:
      return "WARN";
    case Level::Error:
      return "ERROR";
  }
  return "INFO";
}

std::string format_line(const Record& record) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(record.time);
  const std::time_t t = std::chrono::system_clock::to_time_t(seconds);
  std::tm utc{};
  gmtime_r(&t, &utc);
  return fmt::format("[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] {}", utc.tm_year + 1900, utc.tm_mon + 1,
                     utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, record.target,
                     level_name(record.level), record.message);
}

void set_level(Level level) noexcept {
  logger().level.store(level, std::memory_order_relaxed);
}

Level level() noexcept {
  return logger().level.load(std::memory_order_relaxed);
}

bool enabled(Level lvl) noexcept {
  return lvl >= level();
}

void add_sink(std::shared_ptr<Sink> sink) {
  if (!sink) return;
  auto& l = logger();
  std::lock_guard lock(l.mutex);
  l.sinks.push_back(std::move(sink));
}

void remove_sink(const std::shared_ptr<Sink>& sink) noexcept {
  auto& l = logger();
  std::lock_guard lock(l.mutex);
  std::erase(l.sinks, sink);
}

void clear_sinks() noexcept {
  auto& l = logger();
  std::lock_guard lock(l.mutex);
  l.sinks.clear();
}

void emit(Level lvl, std::string_view target, std::string message) noexcept {
  if (!enabled(lvl)) return;
  try {
    Record record{lvl, std::string(target), std::move(message), std::chrono::system_clock::now()};
    auto& l = logger();
    std::lock_guard lock(l.mutex);
    for (const auto& sink : l.sinks) sink->write(record);
  } catch (...) {
    // Out of memory or a failing lock: the message is lost, the caller goes on.
  }
}

namespace detail {

void emit_formatted(Level lvl, std::string_view target, fmt::string_view format,
                    fmt::format_args args) noexcept {
  std::string message;
  try {
    message = fmt::vformat(format, args);
  } catch (const std::exception& e) {
    try {
      message = fmt::format("(unformattable log message: {})", e.what());
    } catch (...) {
      return;
    }
  } catch (...) {
    return;
  }
  emit(lvl, target, std::move(message));
}

}  // namespace detail
}  // namespace fw::log
