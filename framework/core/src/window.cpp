/*
 * Window is a handle made of a window record plus the app core. Each query and command wraps one
 * lambda on NativeWindow and passes it, with the operation's name, to query_on or request_on,
 * which decide where and whether it runs. Listener registration and the web view list touch the
 * shared record directly instead. on_window_event is limited to the UI thread, and webviews reads
 * under the registry mutex.
 */
#include "fw/window.h"

#include <utility>

#include "app_core.h"
#include "record_ops.h"

namespace fw {
namespace {

using detail::AppCore;
using detail::WindowRecord;

// Thin forwarders that fix the kind string to "window", so every operation here is labelled the
// same way for request_on and query_on.
Status request(const std::shared_ptr<AppCore>& core, const std::shared_ptr<WindowRecord>& rec,
               std::string_view what, std::function<Status(NativeWindow&)> op) {
  return detail::request_on(core, rec, "window", what, std::move(op));
}

// The type argument is given explicitly at each call, because T cannot be deduced from a lambda
// that only converts to std::function.
template <class T>
Result<T> query(const std::shared_ptr<AppCore>& core, const std::shared_ptr<WindowRecord>& rec,
                std::string_view what, std::function<Result<T>(NativeWindow&)> op) {
  return detail::query_on<T>(core, rec, "window", what, std::move(op));
}

}  // namespace

Window::Window(std::shared_ptr<detail::WindowRecord> record, std::shared_ptr<detail::AppCore> app_core)
    : record_(std::move(record)), app_core_(std::move(app_core)) {}

// Reads the record directly, not through the core, so it is noexcept and stays readable as long as
// the handle holds the record.
const std::string& Window::label() const noexcept {
  return record_->label;
}
AppHandle Window::app() const {
  return AppHandle(app_core_);
}

Result<double> Window::scale_factor() const {
  return query<double>(app_core_, record_, "scale_factor", [](NativeWindow& w) { return w.scale_factor(); });
}
Result<PhysicalSize> Window::inner_size() const {
  return query<PhysicalSize>(app_core_, record_, "inner_size",
                             [](NativeWindow& w) { return w.inner_size(); });
}
Result<PhysicalPosition> Window::outer_position() const {
  return query<PhysicalPosition>(app_core_, record_, "outer_position",
                                 [](NativeWindow& w) { return w.outer_position(); });
}
Result<PhysicalSize> Window::outer_size() const {
  return query<PhysicalSize>(app_core_, record_, "outer_size",
                             [](NativeWindow& w) { return w.outer_size(); });
}
Result<bool> Window::is_maximized() const {
  return query<bool>(app_core_, record_, "is_maximized", [](NativeWindow& w) { return w.is_maximized(); });
}
Result<bool> Window::is_minimized() const {
  return query<bool>(app_core_, record_, "is_minimized", [](NativeWindow& w) { return w.is_minimized(); });
}
Result<bool> Window::is_fullscreen() const {
  return query<bool>(app_core_, record_, "is_fullscreen", [](NativeWindow& w) { return w.is_fullscreen(); });
}
Result<bool> Window::is_visible() const {
  return query<bool>(app_core_, record_, "is_visible", [](NativeWindow& w) { return w.is_visible(); });
}
Result<bool> Window::is_focused() const {
  return query<bool>(app_core_, record_, "is_focused", [](NativeWindow& w) { return w.is_focused(); });
}
Result<std::string> Window::title() const {
  // The explicit return type makes the lambda yield Result<std::string>, matching the
  // std::function that query expects whatever title() itself returns.
  return query<std::string>(app_core_, record_, "title",
                            [](NativeWindow& w) -> Result<std::string> { return w.title(); });
}

Status Window::set_title(std::string title) const {
  // title is moved into the lambda, so the op owns its own copy of the text wherever request_on
  // runs it.
  return request(app_core_, record_, "set_title",
                 [title = std::move(title)](NativeWindow& w) { return w.set_title(title); });
}
Status Window::minimize() const {
  return request(app_core_, record_, "minimize", [](NativeWindow& w) { return w.minimize(); });
}
Status Window::unminimize() const {
  return request(app_core_, record_, "unminimize", [](NativeWindow& w) { return w.unminimize(); });
}
Status Window::maximize() const {
  return request(app_core_, record_, "maximize", [](NativeWindow& w) { return w.maximize(); });
}
Status Window::unmaximize() const {
  return request(app_core_, record_, "unmaximize", [](NativeWindow& w) { return w.unmaximize(); });
}
Status Window::show() const {
  return request(app_core_, record_, "show", [](NativeWindow& w) { return w.show(); });
}
Status Window::hide() const {
  return request(app_core_, record_, "hide", [](NativeWindow& w) { return w.hide(); });
}
Status Window::set_focus() const {
  return request(app_core_, record_, "set_focus", [](NativeWindow& w) { return w.set_focus(); });
}
Status Window::present(std::string activation_token) const {
  return request(app_core_, record_, "present",
                 [token = std::move(activation_token)](NativeWindow& w) { return w.present(token); });
}
Status Window::set_fullscreen(bool fullscreen) const {
  return request(app_core_, record_, "set_fullscreen",
                 [fullscreen](NativeWindow& w) { return w.set_fullscreen(fullscreen); });
}
Status Window::set_position(PhysicalPosition position) const {
  return request(app_core_, record_, "set_position",
                 [position](NativeWindow& w) { return w.set_position(position); });
}
Status Window::set_size(PhysicalSize size) const {
  return request(app_core_, record_, "set_size", [size](NativeWindow& w) { return w.set_size(size); });
}
Status Window::close() const {
  // close maps to request_close, not to destroy; the two are separate operations on NativeWindow.
  return request(app_core_, record_, "close", [](NativeWindow& w) { return w.request_close(); });
}
Status Window::destroy() const {
  return request(app_core_, record_, "destroy", [](NativeWindow& w) { return w.destroy(); });
}
Status Window::start_dragging() const {
  return request(app_core_, record_, "start_dragging", [](NativeWindow& w) { return w.start_dragging(); });
}

// Position and size are logical units bundled into one Bounds; the core does the work against this
// window's record.
Result<WebView> Window::add_child(WebViewBuilder builder, LogicalPosition position, LogicalSize size) const {
  return app_core_->add_child(record_, std::move(builder), Bounds{position, size});
}

// The listener list is changed below without any lock, so registration is restricted to the UI
// thread. A call from elsewhere is logged and gets 0.
EventId Window::on_window_event(WindowEventHandler handler) const {
  if (!app_core_->on_ui_thread()) {
    log::error(detail::LOG_TARGET, "on_window_event called off the UI thread (window {}); listener dropped",
               label());
    return 0;
  }
  // A dead window or an empty handler also gets 0, the same value as the off-thread refusal.
  if (!record_->alive.load() || !handler) return 0;
  // Ids come from the core-wide counter, so they are unique across windows; fetch_add returns the
  // value before the increment.
  const EventId id = app_core_->next_id.fetch_add(1);
  // Stored behind a shared_ptr, so a copy of the pointer can keep the handler alive independently
  // of the list entry.
  record_->listeners.emplace_back(id, std::make_shared<WindowEventHandler>(std::move(handler)));
  return id;
}

std::vector<WebView> Window::webviews() const {
  std::vector<WebView> out;
  // The registry mutex guards the core's webviews map during the lookups. Labels whose view is no
  // longer registered are skipped, so the result can be shorter than webview_labels.
  std::lock_guard lock(app_core_->registry_mutex);
  for (const auto& label : record_->webview_labels) {
    auto it = app_core_->webviews.find(label);
    if (it != app_core_->webviews.end()) out.emplace_back(it->second, app_core_);
  }
  return out;
}

}  // namespace fw
