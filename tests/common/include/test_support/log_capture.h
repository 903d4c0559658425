// Collects every log record for the life of the object, for tests that check what was
// logged.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fw/support/log.h"

namespace kestrion::test_support {

class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<fw::log::MemorySink>()) { fw::log::add_sink(sink_); }
  ~LogCapture() { fw::log::remove_sink(sink_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  fw::log::MemorySink& sink() const { return *sink_; }
  fw::log::MemorySink& operator*() const { return *sink_; }
  fw::log::MemorySink* operator->() const { return sink_.get(); }

  bool contains(fw::log::Level level, std::string_view target, std::string_view text) const {
    return sink_->contains(level, target, text);
  }
  // The records of `target`, in order.
  std::vector<fw::log::Record> at(std::string_view target) const {
    std::vector<fw::log::Record> out;
    for (const auto& record : sink_->records()) {
      if (record.target == target) out.push_back(record);
    }
    return out;
  }
  // "LEVEL message" of each record of `target`, in order.
  std::vector<std::string> lines(std::string_view target) const {
    std::vector<std::string> out;
    for (const auto& record : at(target)) {
      out.push_back(std::string(fw::log::level_name(record.level)) + " " + record.message);
    }
    return out;
  }
  // True when some record of any target holds `text`.
  bool mentions(std::string_view text) const {
    for (const auto& record : sink_->records()) {
      if (record.message.find(text) != std::string::npos) return true;
    }
    return false;
  }

 private:
  std::shared_ptr<fw::log::MemorySink> sink_;
};

}  // namespace kestrion::test_support
