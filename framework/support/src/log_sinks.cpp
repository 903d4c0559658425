/*
 * Provides two sinks: one writes each record as a formatted line to standard output and flushes at
 * once, and the other keeps copies of records behind a mutex for tests to inspect.
 */
#include <cstdio>

#include "fw/support/log.h"

namespace fw::log {

void StdoutSink::write(const Record& record) noexcept {
  try {
    std::string line = format_line(record);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  } catch (...) {
  }
}

void MemorySink::write(const Record& record) noexcept {
  try {
    std::lock_guard lock(mutex_);
    records_.push_back(record);
  } catch (...) {
  }
}

std::vector<Record> MemorySink::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

bool MemorySink::contains(Level level, std::string_view target, std::string_view message_part) const {
  std::lock_guard lock(mutex_);
  for (const auto& r : records_) {
    // A match needs the exact level and target, while the message part may occur anywhere in the
    // message.
    if (r.level == level && r.target == target && r.message.find(message_part) != std::string::npos)
      return true;
  }
  return false;
}

void MemorySink::clear() {
  std::lock_guard lock(mutex_);
  records_.clear();
}

}  // namespace fw::log
