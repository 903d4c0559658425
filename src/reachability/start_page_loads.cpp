/*
 * Counts the content web view's finished loads of the start page for the probe thread, all under
 * one mutex. note_page_load forwards finished events to page_loaded, which bumps the count and
 * wakes waiters; wait_past sleeps on the condition variable until the count moves, the pause ends
 * or stop is asked.
 */
#include "reachability/start_page_loads.h"

#include <utility>

namespace kestrion::reachability {

void StartPageLoads::watch(std::string start_url) {
  const std::lock_guard lock(mutex_);
  start_url_ = std::move(start_url);
}

void StartPageLoads::page_loaded(const std::string& url) {
  {
    const std::lock_guard lock(mutex_);
    // exchange answers false only on the first call, so the view's first document is skipped
    // whatever its URL.
    if (!std::exchange(first_document_seen_, true)) return;
    if (!start_url_ || url != *start_url_) return;
    ++count_;
  }
  // Waiters are woken after the lock is released.
  changed_.notify_all();
}

std::uint64_t StartPageLoads::count() const {
  const std::lock_guard lock(mutex_);
  return count_;
}

std::uint64_t StartPageLoads::wait_past(std::uint64_t seen, std::chrono::milliseconds pause,
                                        const std::stop_token& stop) const {
  std::unique_lock lock(mutex_);
  // The stop-token form of wait_for also returns on stop, so the count returned may still equal
  // seen.
  changed_.wait_for(lock, stop, pause, [&] { return count_ != seen; });
  return count_;
}

void note_page_load(const fw::AppHandle& app, const fw::PageLoadEvent& event) {
  if (event.kind != fw::PageLoadKind::Finished) return;
  if (auto loads = app.state<StartPageLoads>()) loads->page_loaded(event.url);
}

}  // namespace kestrion::reachability
