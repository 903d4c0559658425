/*
 * Records which thread is the UI thread and tells any caller whether it is running on it.
 */
#include "ui_thread.h"

#include <atomic>
#include <thread>

namespace fw::gtk {
namespace {
std::atomic<std::thread::id> ui_thread_id{};
}

void mark_ui_thread() noexcept {
  ui_thread_id.store(std::this_thread::get_id());
}

bool is_ui_thread() noexcept {
  return ui_thread_id.load() == std::this_thread::get_id();
}

}  // namespace fw::gtk
