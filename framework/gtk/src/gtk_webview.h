// A child web view of a window: WebKitWebView with its own user content manager, the
// bridge handler, the policy decisions and the page events, placed in the window's layout.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "fw/backend.h"
#include "webview_state.h"

namespace fw::gtk {

class GtkPlatformWebView final : public PlatformWebView {
 public:
  explicit GtkPlatformWebView(std::shared_ptr<ViewState> state) : state_(std::move(state)) {}
  void go_back() override;
  void go_forward() override;
  void reload() override;
  bool can_go_back() const override;
  bool can_go_forward() const override;
  void set_allows_back_forward_navigation_gestures(bool allow) override;
  void* native_handle() noexcept override;

 private:
  std::shared_ptr<ViewState> state_;
};

class GtkNativeWebView final : public NativeWebView {
 public:
  explicit GtkNativeWebView(std::shared_ptr<ViewState> state);
  ~GtkNativeWebView() override;
  GtkNativeWebView(const GtkNativeWebView&) = delete;
  GtkNativeWebView& operator=(const GtkNativeWebView&) = delete;

  std::string url() override;
  CommittedDocument committed_document() override;
  Status navigate(const std::string& url) override;
  Status eval(const std::string& script) override;
  Status set_bounds(Bounds bounds) override;
  Bounds bounds() override;
  Status set_focus() override;
  Status set_zoom(double factor) override;
  PlatformWebView* platform() override;
  void close() override;
  Status toggle_inspector() override;

  const std::shared_ptr<ViewState>& state() const noexcept { return state_; }

 private:
  std::shared_ptr<ViewState> state_;
  GtkPlatformWebView platform_;
};

// Places a new web view in `layout` at `bounds` and starts loading its first page.
Result<std::unique_ptr<GtkNativeWebView>> create_webview(WebKitWebContext* context, GtkLayout* layout,
                                                         NativeWebViewSpec spec, Bounds bounds,
                                                         std::function<bool(const GdkEventButton&)> on_press);

// Checks bounds the way the layout can place them (finite, sizes not negative).
Status check_bounds(const Bounds& bounds);

}  // namespace fw::gtk
