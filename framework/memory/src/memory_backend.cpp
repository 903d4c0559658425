/*
 * An in-memory event loop for tests. Tasks posted from any thread go into a mutex-guarded queue,
 * and the test runs that queue on demand with run_until_idle or drain_until; run only calls the
 * ready callback. The backend creates windows and trays and keeps raw pointers to them, and
 * whichever side is destroyed first clears or removes the other's link. Scheme handlers and the
 * application menu are stored, so a test can send a request or activate a menu item and then drain
 * the queue until an asynchronous answer arrives. After quit or destruction the queue is closed
 * and later posts fail.
 */
#include "fw/memory/memory_backend.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace fw::memory {

// The constructing thread counts as the UI thread, and on_ui_thread compares the caller's thread
// against it.
MemoryBackend::MemoryBackend() : ui_thread_(std::this_thread::get_id()) {}

MemoryBackend::~MemoryBackend() {
  // Ending the loop first drops queued tasks and refuses new posts. Windows and trays that are
  // still alive then lose their back pointer, so their destructors do not erase themselves from
  // vectors that are gone.
  end_loop();
  for (MemoryWindow* w : windows_) w->backend = nullptr;
  for (MemoryTray* t : trays_) t->backend = nullptr;
}

Status MemoryBackend::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (ended_) return error("the event loop has ended");
  tasks_.push_back(std::move(task));
  return {};
}

bool MemoryBackend::on_ui_thread() const {
  return std::this_thread::get_id() == ui_thread_;
}

// There is no real loop here. Queued tasks run only through run_until_idle or drain_until, and the
// result is the first quit code, or 0 if quit was never called.
int MemoryBackend::run(std::function<void()> ready) {
  ran_ = true;
  if (ready) ready();
  return quit_code_.value_or(0);
}

void MemoryBackend::quit(int code) {
  // Only the first code is kept. For example, quit(3) followed by quit(7) makes run return 3.
  if (!quit_code_) quit_code_ = code;
  end_loop();
}

void MemoryBackend::end_loop() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    // The flag is set under the same lock as the swap, so no task can enter the queue after it has
    // been emptied.
    ended_ = true;
    dropped.swap(tasks_);
  }
  dropped.clear();  // outside the lock: releases may post (and fail)
}

bool MemoryBackend::loop_ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

Status MemoryBackend::register_uri_scheme(const std::string& scheme, NativeSchemeHandler handler) {
  // A second registration of the same name fails and keeps the first handler, because emplace does
  // not replace an existing key.
  if (scheme.empty()) return error("empty scheme");
  if (!schemes_.emplace(scheme, std::move(handler)).second)
    return error("scheme {} is already registered", scheme);
  return {};
}

Result<std::unique_ptr<NativeWindow>> MemoryBackend::create_window(const WindowEntry& entry, const Image&,
                                                                   NativeWindowHooks hooks) {
  // Tests set fail_create_window to make creation fail with that message.
  if (fail_create_window) return error_message(*fail_create_window);
  auto window = std::make_unique<MemoryWindow>(entry, std::move(hooks));
  window->backend = this;
  // Only a raw pointer is kept here, and the caller owns the window. The window's destructor
  // removes this entry.
  windows_.push_back(window.get());
  return std::unique_ptr<NativeWindow>(std::move(window));
}

Result<std::unique_ptr<NativeTray>> MemoryBackend::create_tray(NativeTraySpec spec) {
  // Setting trays_available to false lets tests see creation fail.
  if (!trays_available) return error("this backend has no trays");
  auto tray = std::make_unique<MemoryTray>(std::move(spec));
  tray->backend = this;
  trays_.push_back(tray.get());
  return std::unique_ptr<NativeTray>(std::move(tray));
}

Status MemoryBackend::set_menu(const Menu& menu, std::function<void(const std::string& id)> activated) {
  if (fail_set_menu) return error_message(*fail_set_menu);
  menu_ = menu;
  menu_activated_ = std::move(activated);
  return {};
}

// Each task is moved out under the lock but run without it, so a task may post more tasks; those
// run in the same call until max_tasks is reached. A return of 0 means the queue was empty.
std::size_t MemoryBackend::run_until_idle(std::size_t max_tasks) {
  std::size_t ran = 0;
  while (ran < max_tasks) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) break;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
    ++ran;
  }
  return ran;
}

std::size_t MemoryBackend::pending_tasks() const {
  std::lock_guard lock(mutex_);
  return tasks_.size();
}

// This alternates between checking done and running queued tasks. A pass that finds nothing queued
// sleeps 1 ms so other threads can post. It gives up after 5 seconds, which are checked only on
// idle passes, or after 100000 rounds, and then reports done() one last time.
bool MemoryBackend::drain_until(const std::function<bool()>& done) {
  using namespace std::chrono;
  const auto deadline = steady_clock::now() + seconds(5);
  for (int round = 0; round < 100000; ++round) {
    if (done()) return true;
    if (run_until_idle() == 0) {
      if (steady_clock::now() > deadline) break;
      std::this_thread::sleep_for(milliseconds(1));
    }
  }
  return done();
}

std::optional<UriSchemeResponse> MemoryBackend::request(const std::string& url,
                                                        const std::string& webview_label,
                                                        const std::string& method) {
  const auto colon = url.find(':');
  if (colon == std::string::npos) return std::nullopt;
  auto it = schemes_.find(url.substr(0, colon));
  if (it == schemes_.end()) return std::nullopt;

  // The slot is shared with the responder so it stays alive if the responder is kept or called
  // after this function returns, possibly from another thread.
  struct Slot {
    std::mutex mutex;
    std::optional<UriSchemeResponse> response;
  };
  auto slot = std::make_shared<Slot>();
  UriSchemeResponder responder([slot](UriSchemeResponse r) {
    std::lock_guard lock(slot->mutex);
    slot->response = std::move(r);
  });
  UriSchemeRequest req;
  req.method = method;
  req.uri = url;
  auto handler = it->second;
  handler(webview_label, std::move(req), std::move(responder));
  // If no response arrives within drain_until's limits, the result is nullopt.
  drain_until([&] {
    std::lock_guard lock(slot->mutex);
    return slot->response.has_value();
  });
  std::lock_guard lock(slot->mutex);
  return std::move(slot->response);
}

namespace {

// An item with the id returns its own enabled flag and ends the search at that level. A submenu
// that yields false lets the search continue to later entries.
bool menu_has(const std::vector<MenuEntry>& entries, const std::string& id) {
  for (const auto& e : entries) {
    if (const auto* item = std::get_if<MenuItem>(&e)) {
      if (item->id == id) return item->enabled;
    } else if (const auto* sub = std::get_if<Submenu>(&e)) {
      if (menu_has(sub->entries, id)) return true;
    }
  }
  return false;
}

}  // namespace

bool MemoryBackend::activate_menu_item(const std::string& id) {
  // The result is false without a menu, without a callback, or when no enabled item with this id
  // exists in any top-level submenu.
  if (!menu_ || !menu_activated_) return false;
  bool found = false;
  for (const auto& sub : menu_->submenus) found = found || menu_has(sub.entries, id);
  if (!found) return false;
  // The callback is copied before the call, so it stays alive even if it calls set_menu and
  // replaces menu_activated_.
  auto activated = menu_activated_;
  activated(id);
  return true;
}

// This returns the first matching window that is not destroyed. Destroyed windows stay listed
// until their objects are deleted.
MemoryWindow* MemoryBackend::window(const std::string& label) const {
  for (MemoryWindow* w : windows_) {
    if (w->entry.label == label && !w->destroyed) return w;
  }
  return nullptr;
}

// Children of every window are searched, but closed views are skipped.
MemoryWebView* MemoryBackend::webview(const std::string& label) const {
  for (MemoryWindow* w : windows_) {
    for (MemoryWebView* v : w->children) {
      if (v->spec.config.label == label && !v->closed) return v;
    }
  }
  return nullptr;
}

std::vector<MemoryWindow*> MemoryBackend::windows() const {
  return windows_;
}

std::vector<std::string> MemoryBackend::schemes() const {
  std::vector<std::string> out;
  // Names come out in the map's sorted order.
  for (const auto& [name, handler] : schemes_) out.push_back(name);
  return out;
}

}  // namespace fw::memory
