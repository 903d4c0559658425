/*
 * Implements the public application handle: each AppHandle holds a shared_ptr to AppCore and
 * forwards to it, taking the core's mutexes for managed states, the window and web view
 * registries, and event listeners. Registration calls (manage_any, listen) check shut_down while
 * holding their lock and refuse once it is set. Events emitted off the UI thread and menu clicks
 * reach the core through weak references, so a queued delivery or a click does nothing once the
 * core is gone. Menu setup must happen on the UI thread, where menu_handler lives.
 */
#include <utility>

#include "app_core.h"
#include "fw/app.h"

namespace fw {

AppHandle::AppHandle(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}

bool AppHandle::manage_any(std::type_index type, std::shared_ptr<void> value) const {
  std::lock_guard lock(core_->state_mutex);
  // Checked under state_mutex; after shutdown it returns false, the same answer a duplicate type
  // gets from emplace.
  if (core_->shut_down.load()) return false;
  return core_->states.emplace(type, std::move(value)).second;  // the first value stays
}

std::shared_ptr<void> AppHandle::state_any(std::type_index type) const {
  std::lock_guard lock(core_->state_mutex);
  auto it = core_->states.find(type);
  // An unmanaged type yields nullptr.
  return it == core_->states.end() ? nullptr : it->second;
}

std::optional<Window> AppHandle::get_window(std::string_view label) const {
  std::lock_guard lock(core_->registry_mutex);
  auto it = core_->windows.find(label);
  // An unregistered label yields nullopt; the handle is built from the registry's record while
  // registry_mutex is held.
  if (it == core_->windows.end()) return std::nullopt;
  return Window(it->second, core_);
}

std::optional<WebView> AppHandle::get_webview(std::string_view label) const {
  std::lock_guard lock(core_->registry_mutex);
  auto it = core_->webviews.find(label);
  if (it == core_->webviews.end()) return std::nullopt;
  return WebView(it->second, core_);
}

Status AppHandle::post(std::function<void()> task) const {
  return core_->post_guarded(std::move(task), "posted task");
}

bool AppHandle::on_ui_thread() const {
  return core_->on_ui_thread();
}

const AppContext& AppHandle::context() const {
  return core_->context;
}

const std::string& AppHandle::invoke_key() const {
  return core_->invoke_key;
}

EventId AppHandle::listen(std::string name, std::function<void(const Event&)> handler) const {
  // An empty handler is refused with 0, the same value returned after shutdown; ids come from
  // next_id, which starts at 1.
  if (!handler) return 0;
  // The id is drawn before the lock, so one drawn just before shutdown is simply skipped and ids
  // may have gaps.
  const EventId id = core_->next_id.fetch_add(1);
  std::lock_guard lock(core_->events_mutex);
  if (core_->shut_down.load()) return 0;
  core_->event_listeners.push_back(
      {id, std::move(name), std::make_shared<std::function<void(const Event&)>>(std::move(handler))});
  return id;
}

void AppHandle::unlisten(EventId id) const {
  std::shared_ptr<std::function<void(const Event&)>> released;  // destroyed outside the lock
  std::lock_guard lock(core_->events_mutex);
  auto& listeners = core_->event_listeners;
  for (auto it = listeners.begin(); it != listeners.end(); ++it) {
    if (it->id == id) {
      // The handler moves into released, which was declared before the lock and so is destroyed
      // after it; its destructor therefore runs with events_mutex free.
      released = std::move(it->handler);
      listeners.erase(it);
      // Only the first listener with this id is removed; an unknown id does nothing.
      break;
    }
  }
}

Status AppHandle::emit(std::string name, const Json& payload) const {
  std::string text;
  try {
    // Serialised once, before any thread hop, so a bad payload is reported to the caller rather
    // than inside a posted task.
    text = to_compact_json(payload);
  } catch (const std::exception& e) {
    return error("event {}: payload not serialisable: {}", name, e.what());
  }
  // On the UI thread the listeners run synchronously, before emit returns.
  if (core_->on_ui_thread()) {
    core_->deliver_event(name, text);
    return {};
  }
  return core_->post_guarded(
      [weak = std::weak_ptr(core_), name = std::move(name), text = std::move(text)] {
        if (auto core = weak.lock()) core->deliver_event(name, text);
      },
      "event delivery");
}

Status AppHandle::set_menu(Menu menu) const {
  if (!core_->on_ui_thread()) {
    log::error(detail::LOG_TARGET, "set_menu called off the UI thread");
    return error("set_menu must be called on the UI thread");
  }
  if (core_->shut_down.load()) return error(ErrorKind::unavailable, "the application has ended");
  return core_->backend->set_menu(menu, [weak = std::weak_ptr(core_)](const std::string& id) {
    auto core = weak.lock();
    if (!core) return;
    // menu_handler is read at each click, so on_menu_event may set it later. The copy keeps the
    // handler alive even if it replaces itself while running.
    auto handler = core->menu_handler;
    if (!handler) return;
    AppHandle app(core);
    detail::guarded("menu handler", [&] { handler(app, id); });
  });
}

void AppHandle::on_menu_event(std::function<void(const AppHandle&, const std::string& id)> handler) const {
  if (!core_->on_ui_thread()) {
    log::error(detail::LOG_TARGET, "on_menu_event called off the UI thread; handler dropped");
    return;
  }
  core_->menu_handler = std::move(handler);
}

Result<Window> AppHandle::create_window(const WindowEntry& entry) const {
  return core_->create_window(entry);
}

void AppHandle::exit(int code) const {
  // true: if the loop cannot take the request, the process ends here.
  core_->request_exit(code, true);
}

Runtime& AppHandle::runtime() const {
  return *core_->runtime;
}

std::vector<Component*> AppHandle::components() const {
  return core_->component_list();
}

}  // namespace fw
