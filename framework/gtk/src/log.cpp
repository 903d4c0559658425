#include "log.h"

#include <string>

#include "fw/support/log.h"

namespace fw::gtk {
namespace {
constexpr std::string_view TARGET = "fw::gtk";
}

void log_warn(std::string_view message) noexcept {
  try {
    fw::log::emit(fw::log::Level::Warn, TARGET, std::string(message));
  } catch (...) {
    // Out of memory while logging: nothing more to do.
  }
}

void log_warn(std::string_view what, std::string_view detail) noexcept {
  try {
    std::string line(what);
    line += ": ";
    line += detail;
    fw::log::emit(fw::log::Level::Warn, TARGET, std::move(line));
  } catch (...) {
  }
}

}  // namespace fw::gtk
