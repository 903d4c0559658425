/*
 * Keeps the registries of windows and web views by label behind registry_mutex, together with
 * components, event listeners, states and the callbacks the application was built with. Native
 * objects are made and retired on the UI thread, and calls from other threads are posted through
 * the backend and wrapped by guarded. A destroyed window or closed view is marked dead, dropped
 * from the registries and stripped of its handlers. Its native object goes to a retired list,
 * which a later posted task frees rather than the call that retired it. Exit reports
 * ExitRequested, runs the component exit hooks once and quits the loop; shutdown empties
 * everything in a fixed order.
 */
#include "app_core.h"

#include <fmt/format.h>

#include <cstdlib>
#include <variant>

#include "fw/bridge.h"
#include "fw/support/stop_process.h"
#include "webview_hooks.h"

namespace fw::detail {

AppCore::AppCore(std::unique_ptr<Backend> b, AppContext c, std::string key)
    : backend(std::move(b)), context(std::move(c)), invoke_key(std::move(key)) {}

AppCore::~AppCore() {
  // Normally shutdown() ran already (the App went away on the UI thread). When it did not
  // (a build that failed half-way), release what is left in a safe order.
  if (runtime) runtime->stop();
  retired_views.clear();
  retired_windows.clear();
  for (auto& [label, view] : webviews) view->native.reset();
  for (auto& [label, window] : windows) window->native.reset();
}

std::vector<Component*> AppCore::component_list() const {
  // Raw pointers are copied under the lock so callers iterate without holding it; the vector keeps
  // ownership until shutdown.
  std::lock_guard lock(components_mutex);
  std::vector<Component*> out;
  out.reserve(components.size());
  for (const auto& c : components) out.push_back(c.get());
  return out;
}

Status AppCore::post_guarded(std::function<void()> task, std::string_view what) {
  // Once shutdown has begun nothing more is posted; otherwise the backend's own post status is
  // returned.
  if (shut_down.load()) return error(ErrorKind::unavailable, "{}: the application has ended", what);
  return backend->post([task = std::move(task), what = std::string(what)] { guarded(what, task); });
}

Status AppCore::request(std::function<Status()> op, std::string_view what) {
  // On the UI thread op runs at once and its status is returned, with a failure preset in case it
  // throws. Off it op is posted and its status dropped, so the caller only learns whether posting
  // worked.
  if (on_ui_thread()) {
    Status outcome = error("{} failed", what);
    guarded(what, [&] { outcome = op(); });
    return outcome;
  }
  return post_guarded([op = std::move(op)] { (void)op(); }, what);
}

// --- windows ---------------------------------------------------------------------------

Result<Window> AppCore::create_window(const WindowEntry& entry) {
  if (!on_ui_thread()) {
    log::error(LOG_TARGET, "create_window called off the UI thread (window {})", entry.label);
    return error("create_window must be called on the UI thread");
  }
  if (shut_down.load()) return error(ErrorKind::unavailable, "the application has ended");
  if (entry.label.empty()) return error("a window needs a label");
  {
    std::lock_guard lock(registry_mutex);
    if (windows.contains(entry.label)) return error("a window labelled \"{}\" already exists", entry.label);
  }
  auto record = std::make_shared<WindowRecord>(entry.label);
  NativeWindowHooks hooks;
  // The hook holds only weak references, so the native window keeps neither the core nor the
  // record alive; events arriving after either is gone are dropped.
  hooks.event = [weak_core = weak_from_this(),
                 weak_record = std::weak_ptr(record)](const WindowEvent& event) noexcept {
    guarded("window event", [&] {
      auto core = weak_core.lock();
      auto rec = weak_record.lock();
      if (core && rec) core->window_event(rec, event);
    });
  };
  auto native = backend->create_window(entry, context.default_window_icon, std::move(hooks));
  if (!native) return std::unexpected(native.error());
  // A success carrying a null pointer is treated as failure.
  if (!*native) return error("the backend made no window for \"{}\"", entry.label);
  record->native = std::move(*native);
  {
    // The label was checked under an earlier lock; creation is UI-thread only, which this method
    // enforces, so no other creation runs in between.
    std::lock_guard lock(registry_mutex);
    windows.emplace(entry.label, record);
  }
  Window window(record, shared_from_this());
  for (Component* c : component_list()) guarded("window_created", [&] { c->window_created(window); });
  return window;
}

void AppCore::window_event(const std::shared_ptr<WindowRecord>& record, const WindowEvent& event) {
  // Events reaching a window already torn down are ignored.
  if (!record->alive.load()) return;
  Window window(record, shared_from_this());
  for (Component* c : component_list())
    guarded("component window event", [&] { c->window_event(window, event); });
  auto listeners = record->listeners;  // a listener may add another
  for (auto& entry : listeners) guarded("window event listener", [&] { (*entry.second)(event); });
  // Teardown comes after components and listeners, so they still see Destroyed while the window is
  // alive.
  if (std::holds_alternative<window_event::Destroyed>(event)) window_destroyed(record);
}

void AppCore::window_destroyed(const std::shared_ptr<WindowRecord>& record) {
  // The exchange makes teardown run once, even if Destroyed is delivered twice.
  if (!record->alive.exchange(false)) return;
  std::vector<std::shared_ptr<WebViewRecord>> views;
  bool none_left = false;
  {
    std::lock_guard lock(registry_mutex);
    auto it = windows.find(record->label);
    if (it != windows.end() && it->second == record) windows.erase(it);
    for (const auto& label : record->webview_labels) {
      auto v = webviews.find(label);
      // Only views whose record still points at this window are taken, so a view re-registered
      // under the same label stays.
      if (v != webviews.end() && v->second->window.lock() == record) {
        views.push_back(v->second);
        webviews.erase(v);
      }
    }
    record->webview_labels.clear();
    none_left = windows.empty();
  }
  for (auto& view : views) {
    view->alive.store(false);
    if (view->native) retired_views.push_back(std::move(view->native));
    view->on_navigation = {};
    view->on_new_window = {};
    view->on_page_load = {};
    view->on_document_title_changed = {};
    view->on_download = {};
  }
  if (record->native) retired_windows.push_back(std::move(record->native));
  auto listeners = std::move(record->listeners);
  record->listeners.clear();
  schedule_release();
  // Desktop applications end with their last window.
  if (none_left && !shut_down.load()) request_exit(0, false);
  listeners.clear();
}

void AppCore::retire_webview(const std::shared_ptr<WebViewRecord>& record) {
  // The exchange makes retiring run once; close runs on the native view before it is parked.
  if (!record->alive.exchange(false)) return;
  if (record->native) {
    record->native->close();
    retired_views.push_back(std::move(record->native));
  }
  {
    std::lock_guard lock(registry_mutex);
    auto it = webviews.find(record->label);
    if (it != webviews.end() && it->second == record) webviews.erase(it);
    if (auto window = record->window.lock()) std::erase(window->webview_labels, record->label);
  }
  record->on_navigation = {};
  record->on_new_window = {};
  record->on_page_load = {};
  record->on_document_title_changed = {};
  record->on_download = {};
  schedule_release();
}

void AppCore::schedule_release() {
  auto release = [weak = weak_from_this()] {
    auto core = weak.lock();
    if (!core) return;
    // Both lists are moved out before their objects are destroyed, so a destructor that retires
    // more objects appends to fresh lists. clear then leaves the moved-from members empty.
    auto views = std::move(core->retired_views);
    auto windows_gone = std::move(core->retired_windows);
    core->retired_views.clear();
    core->retired_windows.clear();
    views.clear();
    windows_gone.clear();
  };
  // When the loop has ended the objects stay until shutdown.
  (void)post_guarded(release, "release of closed windows");
}

Result<WebView> AppCore::add_child(const std::shared_ptr<WindowRecord>& window, WebViewBuilder builder,
                                   Bounds bounds) {
  if (!on_ui_thread()) {
    log::error(LOG_TARGET, "add_child called off the UI thread (window {})", window->label);
    return error("add_child must be called on the UI thread");
  }
  // A window must still be alive and hold its native object to take a child.
  if (!window->alive.load() || !window->native) return error("window {} is gone", window->label);
  WebViewConfig config = std::move(builder).take();
  if (config.label.empty()) return error("a web view needs a label");
  {
    std::lock_guard lock(registry_mutex);
    if (webviews.contains(config.label))
      return error("a web view labelled \"{}\" already exists", config.label);
  }
  auto record = std::make_shared<WebViewRecord>(config.label, window->label, window);
  record->on_navigation = std::move(config.on_navigation);
  record->on_new_window = std::move(config.on_new_window);
  record->on_page_load = std::move(config.on_page_load);
  record->on_document_title_changed = std::move(config.on_document_title_changed);
  record->on_download = std::move(config.on_download);
  // Moved-from std::function objects are not guaranteed empty, so they are cleared; the config
  // handed to the backend carries no handlers.
  config.on_navigation = {};
  config.on_new_window = {};
  config.on_page_load = {};
  config.on_document_title_changed = {};
  config.on_download = {};

  // Script order: the bridge script with the invoke key, then each component's page scripts in
  // registration order, then the builder's main-frame scripts.
  NativeWebViewSpec spec;
  spec.resolved_url = config.url.resolved();
  spec.top_frame_scripts.push_back(bridge_script(invoke_key));
  spec.invoke_key = invoke_key;
  for (Component* c : component_list()) {
    guarded("page scripts", [&] {
      for (auto& script : c->page_scripts()) spec.top_frame_scripts.push_back(std::move(script));
    });
  }
  for (const auto& script : config.main_frame_scripts) spec.top_frame_scripts.push_back(script);
  spec.config = std::move(config);
  spec.hooks = make_webview_hooks(weak_from_this(), record);

  auto native = window->native->add_child(std::move(spec), bounds);
  if (!native) return std::unexpected(native.error());
  if (!*native) return error("the backend made no web view for \"{}\"", record->label);
  record->native = std::move(*native);
  {
    // Registration comes only after the backend made the view, so a failure leaves nothing
    // registered under the label.
    std::lock_guard lock(registry_mutex);
    webviews.emplace(record->label, record);
    window->webview_labels.push_back(record->label);
  }
  return WebView(record, shared_from_this());
}

// --- events ----------------------------------------------------------------------------

void AppCore::deliver_event(const std::string& name, const std::string& payload) {
  std::vector<std::shared_ptr<std::function<void(const Event&)>>> handlers;
  {
    std::lock_guard lock(events_mutex);
    for (const auto& l : event_listeners) {
      if (l.name == name) handlers.push_back(l.handler);
    }
  }
  const Event event{name, payload};
  for (auto& h : handlers) guarded("event listener", [&] { (*h)(event); });
}

// --- exit ------------------------------------------------------------------------------

void AppCore::request_exit(int code, bool end_process_if_unreachable) {
  Status posted = post_guarded(
      [weak = weak_from_this(), code] {
        if (auto core = weak.lock()) core->exit_on_ui(code);
      },
      "exit");
  // Posting failed and the caller asked for it: the exit hooks run here, then stop_process ends
  // the process with the same code.
  if (posted || !end_process_if_unreachable) return;
  // The loop cannot take the request: end here, as the loop would have.
  run_exit_hooks();
  stop_process(fmt::format("exit({}) could not reach the event loop ({}); ending the process", code,
                           posted.error().message),
               code);
}

void AppCore::exit_on_ui(int code) {
  // Only the first exit request acts; a failed start has set exiting already.
  if (exiting.exchange(true)) return;
  AppHandle handle(shared_from_this());
  if (run_event) guarded("run event ExitRequested", [&] { run_event(handle, RunEvent::ExitRequested); });
  run_exit_hooks();
  backend->quit(code);
}

void AppCore::run_exit_hooks() {
  // Runs once, whether reached through exit_on_ui, request_exit or App::run.
  if (exit_hooks_ran.exchange(true)) return;
  AppHandle handle(shared_from_this());
  for (Component* c : component_list()) guarded("component exit hook", [&] { c->exiting(handle); });
}

// --- teardown --------------------------------------------------------------------------

void AppCore::shutdown() {
  // Runs once. The registries are swapped out under the lock and drained without it; the natives
  // of web views are released before those of windows.
  if (shut_down.exchange(true)) return;
  if (runtime) runtime->stop();

  std::map<std::string, std::shared_ptr<WindowRecord>, std::less<>> old_windows;
  std::map<std::string, std::shared_ptr<WebViewRecord>, std::less<>> old_views;
  {
    std::lock_guard lock(registry_mutex);
    old_windows.swap(windows);
    old_views.swap(webviews);
  }
  std::vector<std::unique_ptr<NativeWebView>> views = std::move(retired_views);
  std::vector<std::unique_ptr<NativeWindow>> natives = std::move(retired_windows);
  for (auto& [label, view] : old_views) {
    view->alive.store(false);
    if (view->native) views.push_back(std::move(view->native));
    view->on_navigation = {};
    view->on_new_window = {};
    view->on_page_load = {};
    view->on_document_title_changed = {};
    view->on_download = {};
  }
  std::vector<std::pair<EventId, std::shared_ptr<WindowEventHandler>>> listeners;
  for (auto& [label, window] : old_windows) {
    window->alive.store(false);
    if (window->native) natives.push_back(std::move(window->native));
    for (auto& l : window->listeners) listeners.push_back(std::move(l));
    window->listeners.clear();
  }
  // Each release is wrapped in guarded, so a throwing destructor does not stop the rest of the
  // shutdown.
  guarded("release of web views", [&] { views.clear(); });
  guarded("release of windows", [&] { natives.clear(); });
  listeners.clear();

  invoke_handler = {};
  trusted_remote = {};
  // Each scheme handler is emptied in place, so any other holder of the same shared handler sees
  // it empty.
  for (auto& h : scheme_handlers) *h = {};
  setup = {};
  menu_handler = {};
  run_event = {};

  std::vector<EventListener> events;
  {
    std::lock_guard lock(events_mutex);
    events.swap(event_listeners);
  }
  events.clear();
  std::map<std::type_index, std::shared_ptr<void>> old_states;
  {
    std::lock_guard lock(state_mutex);
    old_states.swap(states);
  }
  old_states.clear();
  // Components go last, after everything that could call into them.
  std::vector<std::unique_ptr<Component>> old_components;
  {
    std::lock_guard lock(components_mutex);
    old_components.swap(components);
  }
  while (!old_components.empty()) old_components.pop_back();  // reverse of registration
}

}  // namespace fw::detail
