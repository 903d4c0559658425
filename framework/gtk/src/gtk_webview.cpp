/*
 * Creates and drives a WebKitWebView placed in a window's GtkLayout. create_webview builds a
 * ViewState shared by the native view and its platform facade, and attaches it to both the WebKit
 * view and its content manager. It then connects the bridge, document, policy, page event, zoom
 * and pointer handlers with a raw pointer to that state. The destroy handler sets state->view to
 * null, and every operation checks that field, so calls after the widget is gone fail or do
 * nothing. Scripts given to eval are held while scripts_released is false; otherwise they run
 * without a result callback.
 */
#include "gtk_webview.h"

#include <cmath>
#include <utility>

#include "log.h"
#include "object_data.h"
#include "scheme_request.h"
#include "script_values_warmup.h"
#include "status.h"
#include "webview_bridge.h"
#include "webview_document.h"
#include "webview_page_events.h"
#include "webview_pointer.h"
#include "webview_policy.h"
#include "webview_settings.h"
#include "webview_shared.h"
#include "webview_zoom_keys.h"

namespace fw::gtk {
namespace {

constexpr const char* STATE_KEY = "fw-view-state";

// Runs when the widget is destroyed, whether by close() or by its window. The ViewState lives on
// through its shared owners, and only its view pointer is cleared.
void on_destroy(GtkWidget*, gpointer data) {
  guarded("web view destroy", [&] { static_cast<ViewState*>(data)->view = nullptr; });
}

// Rounds to the nearest whole pixel, halves away from zero: x 10.5 goes to 11, width 99.4 to 99.
// The size is a size request, so the layout may not shrink the view below it.
void place(ViewState& s, const Bounds& b) {
  GtkWidget* widget = GTK_WIDGET(s.view);
  gtk_layout_move(s.layout, widget, static_cast<gint>(std::lround(b.position.x)),
                  static_cast<gint>(std::lround(b.position.y)));
  gtk_widget_set_size_request(widget, static_cast<gint>(std::lround(b.size.width)),
                              static_cast<gint>(std::lround(b.size.height)));
}

}  // namespace

// Finds the state that create_webview stored on the view under STATE_KEY; a null view gives null.
ViewState* ViewState::of(WebKitWebView* view) {
  if (view == nullptr) return nullptr;
  return kept_with<ViewState>(view, STATE_KEY);
}

// Checks run in this order: finite values, then sizes that are not negative, then magnitude.
// Positions may be negative down to -16777216; for example, width 16777216 passes and 16777217
// fails.
Status check_bounds(const Bounds& b) {
  if (!std::isfinite(b.position.x) || !std::isfinite(b.position.y) || !std::isfinite(b.size.width) ||
      !std::isfinite(b.size.height)) {
    return fail("web view bounds must be finite");
  }
  if (b.size.width < 0 || b.size.height < 0) return fail("web view size must not be negative");
  // GTK places widgets with int coordinates.
  constexpr double LIMIT = 1 << 24;
  if (std::abs(b.position.x) > LIMIT || std::abs(b.position.y) > LIMIT || b.size.width > LIMIT ||
      b.size.height > LIMIT) {
    return fail("web view bounds out of range");
  }
  return {};
}

// --- platform facade

void GtkPlatformWebView::go_back() {
  if (state_->view != nullptr) webkit_web_view_go_back(state_->view);
}
void GtkPlatformWebView::go_forward() {
  if (state_->view != nullptr) webkit_web_view_go_forward(state_->view);
}
void GtkPlatformWebView::reload() {
  if (state_->view != nullptr) webkit_web_view_reload(state_->view);
}
bool GtkPlatformWebView::can_go_back() const {
  return state_->view != nullptr && webkit_web_view_can_go_back(state_->view);
}
bool GtkPlatformWebView::can_go_forward() const {
  return state_->view != nullptr && webkit_web_view_can_go_forward(state_->view);
}
void GtkPlatformWebView::set_allows_back_forward_navigation_gestures(bool allow) {
  if (state_->view == nullptr) return;
  g_object_set(webkit_web_view_get_settings(state_->view), "enable-back-forward-navigation-gestures",
               allow ? TRUE : FALSE, nullptr);
}
// Null once the widget has been destroyed.
void* GtkPlatformWebView::native_handle() noexcept {
  return state_->view;
}

// --- native web view

GtkNativeWebView::GtkNativeWebView(std::shared_ptr<ViewState> state) : state_(state), platform_(state) {}

// Closing on destruction drops the hooks even if the owner never called close(). A second close
// after an explicit one finds view null and destroys nothing.
GtkNativeWebView::~GtkNativeWebView() {
  close();
}

std::string GtkNativeWebView::url() {
  return state_->view != nullptr ? safe(webkit_web_view_get_uri(state_->view)) : std::string();
}

CommittedDocument GtkNativeWebView::committed_document() {
  return state_->committed;
}

Status GtkNativeWebView::navigate(const std::string& url) {
  if (state_->view == nullptr) return fail("web view closed");
  webkit_web_view_load_uri(state_->view, url.c_str());
  return {};
}

// Before release, a script is queued and success is still returned, including past 256 scripts
// when it is dropped.
Status GtkNativeWebView::eval(const std::string& script) {
  if (state_->view == nullptr) return fail("web view closed");
  if (!state_->scripts_released) {
    constexpr std::size_t MAX_HELD = 256;  // a page that never loads must not grow this for ever
    if (state_->held_scripts.size() < MAX_HELD) state_->held_scripts.push_back(script);
    return {};
  }
  // No cancellable and no callback, so the script's result and any error are discarded.
  webkit_web_view_evaluate_javascript(state_->view, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
  return {};
}

Status GtkNativeWebView::set_bounds(Bounds bounds) {
  if (state_->view == nullptr) return fail("web view closed");
  if (auto ok = check_bounds(bounds); !ok) return ok;
  // Stored only after the check passes, so bounds() always returns the last accepted value.
  state_->bounds = bounds;
  place(*state_, bounds);
  return {};
}

Bounds GtkNativeWebView::bounds() {
  return state_->bounds;
}

Status GtkNativeWebView::set_focus() {
  if (state_->view == nullptr) return fail("web view closed");
  gtk_widget_grab_focus(GTK_WIDGET(state_->view));
  return {};
}

Status GtkNativeWebView::set_zoom(double factor) {
  if (state_->view == nullptr) return fail("web view closed");
  // NaN, infinities, zero and negative factors are rejected before reaching WebKit.
  if (!std::isfinite(factor) || factor <= 0) return fail("zoom factor must be positive");
  webkit_web_view_set_zoom_level(state_->view, factor);
  return {};
}

PlatformWebView* GtkNativeWebView::platform() {
  return state_->view != nullptr ? &platform_ : nullptr;
}

void GtkNativeWebView::close() {
  // No page event reaches the core once it has let go of the view.
  state_->hooks = NativeWebViewHooks{};
  state_->on_press = nullptr;
  if (state_->view != nullptr) gtk_widget_destroy(GTK_WIDGET(state_->view));
}

Result<std::unique_ptr<GtkNativeWebView>> create_webview(
    WebKitWebContext* context, GtkLayout* layout, NativeWebViewSpec spec, Bounds bounds,
    std::function<bool(const GdkEventButton&)> on_press) {
  if (context == nullptr || layout == nullptr) return fail("window closed");
  if (auto ok = check_bounds(bounds); !ok) return std::unexpected(ok.error());

  auto state = std::make_shared<ViewState>();
  state->label = spec.config.label;
  state->hooks = std::move(spec.hooks);
  state->zoom_hotkeys = spec.config.zoom_hotkeys_enabled;
  state->bounds = bounds;
  state->layout = layout;
  state->on_press = std::move(on_press);

  // Settings and content manager come from the spec's config. is-ephemeral follows the incognito
  // flag.
  WebKitSettings* settings = make_settings(spec.config);
  WebKitUserContentManager* ucm = make_content_manager(*state, spec.top_frame_scripts);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings",
                                            settings, "user-content-manager", ucm, "is-ephemeral",
                                            spec.config.incognito ? TRUE : FALSE, nullptr));
  // The view holds its own reference to the settings, so this one is dropped.
  g_object_unref(settings);
  state->view = view;
  set_webview_label(view, state->label);
  keep_with(view, STATE_KEY, state);

  // Every handler below receives this raw pointer. It stays valid because keep_with holds the
  // state on the view and on the content manager.
  ViewState* raw = state.get();
  // The content manager may outlive the view (WebKit holds it too): it keeps its own
  // reference on the state its handlers use.
  connect_bridge_handler(ucm, raw);
  connect_document_parsed(ucm, raw);
  keep_with(ucm, STATE_KEY, state);
  // After keep_with, the view's reference keeps the content manager alive.
  g_object_unref(ucm);

  connect_policy_signals(view, raw);
  connect_page_events(view, raw);
  connect_zoom_keys(view, raw);
  connect_pointer_signals(view, raw);
  g_signal_connect(view, "destroy", G_CALLBACK(on_destroy), raw);

  set_background(view, spec.config);

  // Put at the origin first, then moved and sized by place from the checked bounds.
  gtk_layout_put(layout, GTK_WIDGET(view), 0, 0);
  place(*state, bounds);
  gtk_widget_show(GTK_WIDGET(view));
  if (spec.config.focused) gtk_widget_grab_focus(GTK_WIDGET(view));
  // An empty resolved URL leaves the view blank.
  if (!spec.resolved_url.empty()) webkit_web_view_load_uri(view, spec.resolved_url.c_str());
  // The warm-up is scheduled for idle time, so it does not delay this call.
  warm_script_values_when_idle();
  return std::make_unique<GtkNativeWebView>(std::move(state));
}

}  // namespace fw::gtk
