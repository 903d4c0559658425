// Logging for the backend, and the guard that keeps exceptions out of GLib's callbacks.
#pragma once

#include <exception>
#include <string_view>

namespace fw::gtk {

void log_warn(std::string_view message) noexcept;
void log_warn(std::string_view what, std::string_view detail) noexcept;

// Runs `f`; an exception is logged with `where` and swallowed. GLib and WebKit call back
// into C++ through this, so nothing ever unwinds through their frames.
template <class F>
void guarded(std::string_view where, F&& f) noexcept {
  try {
    f();
  } catch (const std::exception& e) {
    log_warn(where, e.what());
  } catch (...) {
    log_warn(where, "unknown exception");
  }
}

// As guarded, answering `fallback` when `f` throws.
template <class R, class F>
R guarded_value(std::string_view where, R fallback, F&& f) noexcept {
  try {
    return f();
  } catch (const std::exception& e) {
    log_warn(where, e.what());
  } catch (...) {
    log_warn(where, "unknown exception");
  }
  return fallback;
}

}  // namespace fw::gtk
