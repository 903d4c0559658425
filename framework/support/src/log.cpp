/*
 * Turns log calls into records and hands each one to every registered sink through one
 * process-wide logger that is never destroyed. A call below the atomic level threshold is dropped
 * before any work is done. Messages are formatted, then control characters, C1 controls and line
 * or paragraph separators are escaped, and the result is cut to a byte limit at a character
 * boundary. URLs go through a replaceable redactor or, by default, lose their query and fragment;
 * sinks and the redactor each have their own mutex.
 */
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
  std::mutex redactor_mutex;
  std::function<std::string(std::string_view)> redactor;
};

constexpr std::size_t DEFAULT_URL_BYTES = 512;

// The length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
std::size_t sequence_length(unsigned char lead) noexcept {
  // Lead bytes F0 to F7 start four-byte sequences, E0 to EF three and C0 to DF two, while
  // continuation bytes and F8 to FF count as one, so on well-formed UTF-8 a cut never falls inside
  // a character.
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

void append_escaped(std::string& out, std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      switch (c) {
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          out += "\\x";
          out += HEX[c >> 4];
          out += HEX[c & 0xF];
      }
      continue;
    }
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0u;
    if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {  // C1 controls
      out += "\\u00";
      out += HEX[next >> 4];
      out += HEX[next & 0xF];
      ++i;
      continue;
    }
    if (c == 0xE2 && next == 0x80 && i + 2 < text.size() &&
        (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {  // line and paragraph separators
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
      continue;
    }
    out += static_cast<char>(c);
  }
}

// `text` cut to at most `limit` bytes (the mark included when cut) at a character boundary.
std::string cut_marked(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  // These are the bytes left for text once the mark is reserved; when limit is no larger than the
  // mark, room is zero and the result is the mark alone.
  const std::size_t room = limit > CUT_MARK.size() ? limit - CUT_MARK.size() : 0;
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t next = end + sequence_length(static_cast<unsigned char>(text[end]));
    if (next > room) break;
    end = next;
  }
  std::string out(text.substr(0, end));
  out += CUT_MARK;
  return out;
}

std::string default_url_form(std::string_view text) {
  const auto end = text.find_first_of("?#");
  std::string out(text.substr(0, end));
  if (end != std::string_view::npos) out += CUT_MARK;
  return cut_marked(out, DEFAULT_URL_BYTES);
}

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
  // Flooring rounds times before the epoch toward the past, and the time is printed in UTC as
  // [YYYY-MM-DD][HH:MM:SS][target][LEVEL] message.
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

std::string sanitize_message(std::string_view message) {
  std::string escaped;
  escaped.reserve(std::min(message.size(), MAX_RECORD_BYTES) + 16);
  // Escaping at most grows a byte sixfold: past this, the rest would be cut anyway.
  append_escaped(escaped, message.substr(0, MAX_RECORD_BYTES + 1));
  // Escaping the first MAX_RECORD_BYTES + 1 bytes yields more than the limit whenever the message
  // was longer, so cut_marked adds the mark.
  return cut_marked(escaped, MAX_RECORD_BYTES);
}

std::string field(std::string_view text, std::size_t limit) {
  return cut_marked(text, limit);
}

std::string url(std::string_view text) {
  std::function<std::string(std::string_view)> redactor;
  {
    auto& l = logger();
    std::lock_guard lock(l.redactor_mutex);
    // The redactor is copied so that it runs outside the lock, and a slow redactor does not hold
    // back other url calls or set_url_redactor.
    redactor = l.redactor;
  }
  return redactor ? redactor(text) : default_url_form(text);
}

void set_url_redactor(std::function<std::string(std::string_view)> redactor) {
  auto& l = logger();
  std::lock_guard lock(l.redactor_mutex);
  l.redactor = std::move(redactor);
}

void emit(Level lvl, std::string_view target, std::string message) noexcept {
  if (!enabled(lvl)) return;
  try {
    Record record{lvl, std::string(target), sanitize_message(message), std::chrono::system_clock::now()};
    auto& l = logger();
    // Sinks run while the logger mutex is held, so records from concurrent calls reach each sink
    // one at a time, and add_sink or remove_sink waits for any emit in progress.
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
    // A format error becomes a placeholder message naming the error; if even that cannot be built,
    // or the thrown value is not a std::exception, nothing is logged.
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
