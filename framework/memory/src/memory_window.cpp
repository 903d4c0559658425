/*
 * A test window built from its window entry, with size and position scaled to physical pixels. Its
 * state lives in public fields that the setters change and tests read. Focus changes, moves,
 * resizes, close requests and destruction are reported through the event hook, and the fail_*
 * flags make queries return errors. Destroying the window marks its child views closed, but the
 * objects live on until their owners delete them. The raw links between backend, window and views
 * are cleared by whichever side goes first.
 */
#include <algorithm>
#include <cmath>
#include <utility>

#include "fw/memory/memory_backend.h"

namespace fw::memory {

namespace {
Status destroyed_error(const WindowEntry& e) {
  return error("window {} is destroyed", e.label);
}
}  // namespace

MemoryWindow::MemoryWindow(WindowEntry e, NativeWindowHooks h) : entry(std::move(e)), hooks(std::move(h)) {
  current_title = entry.title;
  // The logical size is clamped at 0, multiplied by scale and rounded; width 800 at scale 1.5
  // gives 1200. A position is set only when both x and y are given.
  size = PhysicalSize{static_cast<std::uint32_t>(std::lround(std::max(0.0, entry.width) * scale)),
                      static_cast<std::uint32_t>(std::lround(std::max(0.0, entry.height) * scale))};
  if (entry.x && entry.y) {
    position = PhysicalPosition{static_cast<std::int32_t>(std::lround(*entry.x * scale)),
                                static_cast<std::int32_t>(std::lround(*entry.y * scale))};
  }
  maximized = entry.maximized;
  fullscreen = entry.fullscreen;
  visible = entry.visible;
  // A hidden window never starts focused.
  focused = entry.focus && entry.visible;
}

MemoryWindow::~MemoryWindow() {
  // Children's parent pointers are cleared so their destructors do not touch this window.
  for (MemoryWebView* v : children) v->parent = nullptr;
  if (backend != nullptr) std::erase(backend->windows_, this);
}

void MemoryWindow::raise(const WindowEvent& event) {
  if (hooks.event) hooks.event(event);
}

void MemoryWindow::resize_to(PhysicalSize inner) {
  // Resized is raised even when the size does not change.
  size = inner;
  raise(window_event::Resized{inner});
}

Result<double> MemoryWindow::scale_factor() {
  if (fail_scale) return error("scale factor unavailable");
  return scale;
}

Result<PhysicalSize> MemoryWindow::inner_size() {
  if (fail_size) return error("inner size unavailable");
  return size;
}

Result<bool> MemoryWindow::is_maximized() {
  // The same flag also makes is_fullscreen and traits fail.
  if (fail_state_queries) return error("window state unavailable");
  return maximized;
}

Result<bool> MemoryWindow::is_fullscreen() {
  if (fail_state_queries) return error("window state unavailable");
  return fullscreen;
}

Status MemoryWindow::set_title(const std::string& title) {
  if (destroyed) return destroyed_error(entry);
  current_title = title;
  return {};
}

Status MemoryWindow::minimize() {
  if (destroyed) return destroyed_error(entry);
  minimized = true;
  return {};
}

Status MemoryWindow::unminimize() {
  if (destroyed) return destroyed_error(entry);
  minimized = false;
  return {};
}

Status MemoryWindow::maximize() {
  if (destroyed) return destroyed_error(entry);
  maximized = true;
  // Maximizing also clears the minimized state.
  minimized = false;
  return {};
}

Status MemoryWindow::unmaximize() {
  if (destroyed) return destroyed_error(entry);
  maximized = false;
  return {};
}

Status MemoryWindow::show() {
  if (destroyed) return destroyed_error(entry);
  visible = true;
  return {};
}

Status MemoryWindow::hide() {
  if (destroyed) return destroyed_error(entry);
  visible = false;
  // Hiding drops focus, so a later set_focus raises Focused again.
  focused = false;
  return {};
}

Status MemoryWindow::set_focus() {
  if (destroyed) return destroyed_error(entry);
  // Focused is raised only on a change from unfocused.
  if (!focused) {
    focused = true;
    raise(window_event::Focused{true});
  }
  return {};
}

Status MemoryWindow::present(const std::string& activation_token) {
  if (destroyed) return destroyed_error(entry);
  // The token is recorded even when the window already has focus.
  activation_tokens.push_back(activation_token);
  return set_focus();
}

Status MemoryWindow::set_fullscreen(bool on) {
  if (destroyed) return destroyed_error(entry);
  fullscreen = on;
  return {};
}

Status MemoryWindow::set_position(PhysicalPosition p) {
  if (destroyed) return destroyed_error(entry);
  position = p;
  raise(window_event::Moved{p});
  return {};
}

Status MemoryWindow::set_size(PhysicalSize s) {
  if (destroyed) return destroyed_error(entry);
  resize_to(s);
  return {};
}

Status MemoryWindow::request_close() {
  if (destroyed) return destroyed_error(entry);
  ++close_requests;
  CloseRequest request;
  // Listeners get a pointer to a local CloseRequest that lives only during this raise. A prevented
  // close is counted and the window stays; otherwise the window is destroyed.
  raise(window_event::CloseRequested{&request});
  if (request.prevented()) {
    ++close_prevented;
    return {};
  }
  return destroy();
}

Status MemoryWindow::destroy() {
  // A second destroy fails.
  if (destroyed) return destroyed_error(entry);
  destroyed = true;
  visible = false;
  focused = false;
  // Children are closed before Destroyed is raised, so listeners already see closed views.
  for (MemoryWebView* v : children) v->closed = true;
  raise(window_event::Destroyed{});
  return {};
}

Status MemoryWindow::start_dragging() {
  if (destroyed) return destroyed_error(entry);
  ++drags;
  return {};
}

Result<std::unique_ptr<NativeWebView>> MemoryWindow::add_child(NativeWebViewSpec spec, Bounds bounds) {
  // The Status error is converted into this Result's error type.
  if (destroyed) return std::unexpected(destroyed_error(entry).error());
  auto view = std::make_unique<MemoryWebView>(std::move(spec), bounds);
  view->parent = this;
  // The view gets the window's backend, which may be null; in that case navigate records the URL
  // without queuing anything.
  view->backend = backend;
  children.push_back(view.get());
  // The engine starts the first load right away; its decision and page loads come later.
  if (!view->spec.resolved_url.empty()) (void)view->navigate(view->spec.resolved_url);
  return std::unique_ptr<NativeWebView>(std::move(view));
}

}  // namespace fw::memory

namespace fw::memory {

Result<WindowTraits> MemoryWindow::traits() {
  if (fail_state_queries) return error("window state unavailable");
  // The fourth trait is fixed at true.
  return WindowTraits{entry.always_on_top, entry.closable,    entry.decorations, true,
                      entry.maximizable,   entry.minimizable, entry.resizable};
}

Result<std::optional<MonitorInfo>> MemoryWindow::current_monitor() {
  // This returns the first listed monitor that contains the window's position, using half-open
  // ranges. A monitor at x 0 with width 1920 covers x 0 through 1919. Without a backend there is
  // no monitor.
  if (backend == nullptr) return std::optional<MonitorInfo>{};
  for (const auto& m : backend->monitor_list) {
    const bool inside_x =
        position.x >= m.position.x && position.x < m.position.x + static_cast<std::int32_t>(m.size.width);
    const bool inside_y =
        position.y >= m.position.y && position.y < m.position.y + static_cast<std::int32_t>(m.size.height);
    if (inside_x && inside_y) return std::optional(m);
  }
  return std::optional<MonitorInfo>{};
}

Status MemoryWindow::popup_menu(const Submenu& menu, const std::map<std::string, bool>& checks,
                                std::function<void(const std::string& id)> activated,
                                std::optional<PhysicalPosition> at) {
  // Nothing is shown. The menu, position, checks and callback are only recorded for tests.
  if (destroyed) return error("window {} is destroyed", entry.label);
  last_popup = menu;
  last_popup_at = at;
  last_popup_checks = checks;
  popup_activated = std::move(activated);
  return {};
}

Result<std::optional<MonitorInfo>> MemoryBackend::primary_monitor() {
  // The first listed monitor counts as primary, and an empty list gives nullopt.
  if (monitor_list.empty()) return std::optional<MonitorInfo>{};
  return std::optional(monitor_list.front());
}

}  // namespace fw::memory
