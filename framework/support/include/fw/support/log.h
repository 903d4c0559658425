#pragma once

#include <fmt/format.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fw::log {

enum class Level { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4 };

// "TRACE", "DEBUG", "INFO", "WARN", "ERROR".
[[nodiscard]] std::string_view level_name(Level level) noexcept;

struct Record {
  Level level = Level::Info;
  std::string target;
  std::string message;
  std::chrono::system_clock::time_point time;
};

// "[YYYY-MM-DD][HH:MM:SS][target][LEVEL] message", time in UTC, no newline.
[[nodiscard]] std::string format_line(const Record& record);

class Sink {
 public:
  virtual ~Sink() = default;
  // Called under the logger's lock; must not log.
  virtual void write(const Record& record) noexcept = 0;
};

// Global logger. Messages below the level (default Info) are dropped.
void set_level(Level level) noexcept;
[[nodiscard]] Level level() noexcept;
[[nodiscard]] bool enabled(Level level) noexcept;
void add_sink(std::shared_ptr<Sink> sink);
void remove_sink(const std::shared_ptr<Sink>& sink) noexcept;
void clear_sinks() noexcept;

// Hands a finished record to every sink. Never throws. Control characters (C0, DEL, C1,
// U+2028 and U+2029) are written escaped ("\n", "\x1b", "\u2028"), so that no text a page
// or a peer supplied can start a line of its own; a message longer than MAX_RECORD_BYTES is
// cut there and marked, so that no single record can take the whole log file.
void emit(Level level, std::string_view target, std::string message) noexcept;

inline constexpr std::size_t MAX_RECORD_BYTES = 4096;
inline constexpr std::size_t MAX_FIELD_BYTES = 128;
inline constexpr std::string_view CUT_MARK = "…";

// The record's message as emit writes it: escaped, then cut.
[[nodiscard]] std::string sanitize_message(std::string_view message);

// An outside text (a command name, a label) for a log argument: at most `limit` bytes, cut
// at a character boundary and marked.
[[nodiscard]] std::string field(std::string_view text, std::size_t limit = MAX_FIELD_BYTES);

// A URL for a log argument, in the form the application allows (set_url_redactor); without
// one, the URL keeps neither query nor fragment and is cut at 512 bytes.
[[nodiscard]] std::string url(std::string_view text);
// The application's rule for URLs in the log (it knows which ones carry secrets).
void set_url_redactor(std::function<std::string(std::string_view)> redactor);

namespace detail {
void emit_formatted(Level level, std::string_view target, fmt::string_view format,
                    fmt::format_args args) noexcept;
}

template <class... Args>
void write(Level lvl, std::string_view target, fmt::format_string<Args...> format, Args&&... args) noexcept {
  if (!enabled(lvl)) return;
  detail::emit_formatted(lvl, target, fmt::string_view(format), fmt::make_format_args(args...));
}

template <class... Args>
void trace(std::string_view target, fmt::format_string<Args...> format, Args&&... args) noexcept {
  write(Level::Trace, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) noexcept {
  write(Level::Debug, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) noexcept {
  write(Level::Info, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) noexcept {
  write(Level::Warn, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) noexcept {
  write(Level::Error, target, format, std::forward<Args>(args)...);
}

// Writes each line plus "\n" to standard output.
class StdoutSink final : public Sink {
 public:
  void write(const Record& record) noexcept override;
};

// Keeps every record, for tests.
class MemorySink final : public Sink {
 public:
  void write(const Record& record) noexcept override;
  [[nodiscard]] std::vector<Record> records() const;
  // True when a record has this level and target and its message contains the text.
  [[nodiscard]] bool contains(Level level, std::string_view target, std::string_view message_part) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<Record> records_;
};

// One log file, never more. Before a write that would take a non-empty file past
// max_bytes the file is deleted and begun anew; a file left by an earlier run that
// already holds max_bytes or more is deleted on open, a smaller one is continued.
class RotatingFileSink final : public Sink {
 public:
  static constexpr std::size_t default_max_bytes = 40000;

  explicit RotatingFileSink(std::filesystem::path path, std::size_t max_bytes = default_max_bytes);
  ~RotatingFileSink() override;
  RotatingFileSink(const RotatingFileSink&) = delete;
  RotatingFileSink& operator=(const RotatingFileSink&) = delete;

  void write(const Record& record) noexcept override;
  // Writes raw text with the rotation rule (the line writer uses this).
  void write_text(std::string_view text) noexcept;

  [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }

 private:
  bool open_file() noexcept;
  bool start_new_file() noexcept;
  void close_file() noexcept;
  void report_failure(std::string_view what, int error_number) noexcept;

  std::mutex mutex_;
  std::filesystem::path path_;
  std::size_t max_bytes_;
  int fd_ = -1;
  bool failure_reported_ = false;
};

}  // namespace fw::log
