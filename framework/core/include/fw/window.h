// Windows by label. A cheap, copyable handle usable from any thread (see WebView).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fw/events.h"
#include "fw/geometry.h"
#include "fw/support/result.h"
#include "fw/webview.h"

namespace fw {

namespace detail {
struct WindowRecord;
struct AppCore;
}  // namespace detail

using WindowEventHandler = std::function<void(const WindowEvent&)>;

class Window {
 public:
  Window(std::shared_ptr<detail::WindowRecord> record, std::shared_ptr<detail::AppCore> app_core);

  const std::string& label() const noexcept;
  AppHandle app() const;

  // Queries: off the UI thread they wait for the UI thread's answer.
  Result<double> scale_factor() const;
  Result<PhysicalSize> inner_size() const;
  Result<PhysicalPosition> outer_position() const;
  Result<PhysicalSize> outer_size() const;
  Result<bool> is_maximized() const;
  Result<bool> is_minimized() const;
  Result<bool> is_fullscreen() const;
  Result<bool> is_visible() const;
  Result<bool> is_focused() const;
  Result<std::string> title() const;

  // Requests: off the UI thread they are posted, not waited for.
  Status set_title(std::string title) const;
  Status minimize() const;
  Status unminimize() const;
  Status maximize() const;
  Status unmaximize() const;
  Status show() const;
  Status hide() const;
  Status set_focus() const;
  // Brings the window to the front and focuses it on behalf of the launch that gave
  // `activation_token` (its XDG_ACTIVATION_TOKEN or DESKTOP_STARTUP_ID), which window
  // managers that prevent focus stealing honour; empty: as set_focus.
  Status present(std::string activation_token) const;
  Status set_fullscreen(bool fullscreen) const;
  Status set_position(PhysicalPosition position) const;
  Status set_size(PhysicalSize size) const;
  // A close request: the window's listeners see CloseRequested first and may prevent it.
  Status close() const;
  Status destroy() const;
  // Begins moving the window with the pointer until the button is released.
  Status start_dragging() const;

  // UI thread only.
  Result<WebView> add_child(WebViewBuilder builder, LogicalPosition position, LogicalSize size) const;
  EventId on_window_event(WindowEventHandler handler) const;
  std::vector<WebView> webviews() const;

  const std::shared_ptr<detail::WindowRecord>& record() const noexcept { return record_; }

 private:
  std::shared_ptr<detail::WindowRecord> record_;
  std::shared_ptr<detail::AppCore> app_core_;
};

}  // namespace fw
