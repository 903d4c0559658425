#include "gtk_webview.h"

#include <cmath>
#include <string_view>
#include <utility>

#include "bridge_message.h"
#include "fw/zoom_steps.h"
#include "log.h"
#include "object_data.h"
#include "scheme_request.h"
#include "script_values_warmup.h"
#include "status.h"
#include "web_engine.h"
#include "webview_policy.h"

namespace fw::gtk {
namespace {

constexpr const char* STATE_KEY = "fw-view-state";
constexpr const char* DOCUMENT_PARSED_HANDLER = "fwDocumentParsed";
constexpr const char* DOCUMENT_PARSED_SCRIPT =
    "window.webkit.messageHandlers.fwDocumentParsed.postMessage(0);";
constexpr GdkRGBA APP_BACKGROUND{2.0 / 255.0, 3.0 / 255.0, 8.0 / 255.0, 1.0};  // #020308

// Tells the backend that the top document has been parsed, before its subresources and
// first layout are done. One script object serves every view; each view drops it once its
// held scripts have run, so later pages do not pay for it. A page calling the handler itself
// can only release the held scripts early into its own document.
WebKitUserScript* document_parsed_script() {
  static WebKitUserScript* const script =
      webkit_user_script_new(DOCUMENT_PARSED_SCRIPT, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
  return script;
}

std::string safe(const char* text) {
  return text != nullptr ? text : "";
}

// Keeps the state alive while a hook runs: the core may close the view from inside it.
std::shared_ptr<ViewState> lock(gpointer data) {
  return static_cast<ViewState*>(data)->shared_from_this();
}

// The new document is in place in the page: record it, and give it at once, ahead of any
// held script, what the core has for it. Then the next document's identity replaces the
// one this commit has bound.
void document_committed(ViewState& s, WebKitWebView* view) {
  s.committed = CommittedDocument{s.committed.generation + 1, safe(webkit_web_view_get_uri(view))};
  if (s.hooks.document_committed) {
    const std::string script = s.hooks.document_committed(s.committed).script;
    if (!script.empty() && s.view != nullptr) {
      webkit_web_view_evaluate_javascript(s.view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
    }
  }
  s.install_next_identity();
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  guarded("load-changed", [&] {
    auto s = lock(data);
    if (event == WEBKIT_LOAD_COMMITTED) {
      document_committed(*s, view);
    } else if (event == WEBKIT_LOAD_STARTED) {
      // For a navigation the page started, the view still shows the old URI here; the
      // decision just taken names the new one.
      std::string url = !s->decided_url.empty() ? s->decided_url : safe(webkit_web_view_get_uri(view));
      s->decided_url.clear();
      if (s->hooks.page_load) s->hooks.page_load(PageLoadEvent{PageLoadKind::Started, std::move(url)});
    } else if (event == WEBKIT_LOAD_FINISHED) {
      s->release_held_scripts();
      if (s->hooks.page_load) {
        s->hooks.page_load(PageLoadEvent{PageLoadKind::Finished, safe(webkit_web_view_get_uri(view))});
      }
    }
  });
}

void on_title(WebKitWebView* view, GParamSpec*, gpointer data) {
  guarded("notify::title", [&] {
    auto s = lock(data);
    if (s->hooks.title_changed) s->hooks.title_changed(safe(webkit_web_view_get_title(view)));
  });
}

// The first document has been parsed: what was asked for before can now find its hooks.
void on_document_parsed(WebKitUserContentManager*, JSCValue*, gpointer data) {
  guarded("document parsed", [&] { lock(data)->release_held_scripts(); });
}

gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  guarded("bridge message", [&] {
    auto s = lock(data);
    deliver_bridge_message(value, reply, s->hooks.bridge_message);
  });
  return TRUE;
}

gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer data) {
  return guarded_value("key-press", FALSE, [&]() -> gboolean {
    auto s = lock(data);
    if (!s->zoom_hotkeys) return FALSE;
    GdkModifierType mods =
        static_cast<GdkModifierType>(event->state & gtk_accelerator_get_default_mod_mask());
    if ((mods & GDK_CONTROL_MASK) == 0 || (mods & (GDK_MOD1_MASK | GDK_SUPER_MASK)) != 0) return FALSE;
    auto* view = WEBKIT_WEB_VIEW(widget);
    double current = webkit_web_view_get_zoom_level(view);
    switch (event->keyval) {
      case GDK_KEY_plus:
      case GDK_KEY_equal:
      case GDK_KEY_KP_Add:
        webkit_web_view_set_zoom_level(view, zoom_step_up(current));
        return TRUE;
      case GDK_KEY_minus:
      case GDK_KEY_underscore:
      case GDK_KEY_KP_Subtract:
        webkit_web_view_set_zoom_level(view, zoom_step_down(current));
        return TRUE;
      case GDK_KEY_0:
      case GDK_KEY_KP_0:
        webkit_web_view_set_zoom_level(view, 1.0);
        return TRUE;
      default:
        return FALSE;
    }
  });
}

// The mouse's side buttons: the engine has no page event of their own for them (it hands
// them to the page as primary-button presses), so the view goes back and forward itself,
// as browsers do, and the page sees neither the press nor the release.
constexpr guint BACK_BUTTON = 8;
constexpr guint FORWARD_BUTTON = 9;

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  // The page gets the press unless the window took it (a press on its resize band).
  return guarded_value("button-press", FALSE, [&]() -> gboolean {
    auto s = lock(data);
    if (event->button == BACK_BUTTON || event->button == FORWARD_BUTTON) {
      if (event->type == GDK_BUTTON_PRESS && s->view != nullptr) {
        if (event->button == BACK_BUTTON) {
          webkit_web_view_go_back(s->view);
        } else {
          webkit_web_view_go_forward(s->view);
        }
      }
      return TRUE;
    }
    return s->on_press && s->on_press(*event) ? TRUE : FALSE;
  });
}

gboolean on_side_button_release(GtkWidget*, GdkEventButton* event, gpointer) {
  return event->button == BACK_BUTTON || event->button == FORWARD_BUTTON ? TRUE : FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  guarded("web view destroy", [&] { static_cast<ViewState*>(data)->view = nullptr; });
}

void place(ViewState& s, const Bounds& b) {
  GtkWidget* widget = GTK_WIDGET(s.view);
  gtk_layout_move(s.layout, widget, static_cast<gint>(std::lround(b.position.x)),
                  static_cast<gint>(std::lround(b.position.y)));
  gtk_widget_set_size_request(widget, static_cast<gint>(std::lround(b.size.width)),
                              static_cast<gint>(std::lround(b.size.height)));
}

WebKitSettings* make_settings(const WebViewConfig& config) {
  WebKitSettings* settings = webkit_settings_new();
  if (config.user_agent) webkit_settings_set_user_agent(settings, config.user_agent->c_str());
  webkit_settings_set_enable_javascript(settings, config.javascript_disabled ? FALSE : TRUE);
  g_object_set(settings, "enable-back-forward-navigation-gestures", FALSE, nullptr);
  return settings;
}

ViewState::UserScript document_start_script(const std::string& source) {
  return ViewState::UserScript(
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr),
      webkit_user_script_unref);
}

// The next document's identity, the page scripts in order, then (until the first page has
// been parsed) the script that reports its parsing.
void add_scripts(WebKitUserContentManager* ucm, const ViewState& s) {
  if (s.next_identity) webkit_user_content_manager_add_script(ucm, s.next_identity.get());
  for (const auto& script : s.page_scripts) webkit_user_content_manager_add_script(ucm, script.get());
  if (!s.scripts_released) webkit_user_content_manager_add_script(ucm, document_parsed_script());
}

WebKitUserContentManager* make_content_manager(ViewState& s, const std::vector<std::string>& scripts) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  for (const auto& source : scripts) s.page_scripts.push_back(document_start_script(source));
  if (s.hooks.next_document_identity) {
    const std::string identity = s.hooks.next_document_identity().script;
    if (!identity.empty()) s.next_identity = document_start_script(identity);
  }
  add_scripts(ucm, s);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      ucm, std::string(BRIDGE_HANDLER).c_str(), nullptr);
  webkit_user_content_manager_register_script_message_handler(ucm, DOCUMENT_PARSED_HANDLER);
  return ucm;
}

}  // namespace

ViewState* ViewState::of(WebKitWebView* view) {
  if (view == nullptr) return nullptr;
  return kept_with<ViewState>(view, STATE_KEY);
}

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

std::optional<ViewState::DownloadFacts> ViewState::take_download(const std::string& url) {
  for (auto it = downloads.rbegin(); it != downloads.rend(); ++it) {
    if (it->url != url) continue;
    DownloadFacts found = std::move(*it);
    downloads.erase(std::next(it).base());
    return found;
  }
  return std::nullopt;
}

void ViewState::install_next_identity() {
  if (!hooks.next_document_identity || view == nullptr) return;
  const std::string identity = hooks.next_document_identity().script;
  if (!next_identity && identity.empty()) return;
  next_identity = identity.empty() ? nullptr : document_start_script(identity);
  WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(view);
  webkit_user_content_manager_remove_all_scripts(ucm);
  add_scripts(ucm, *this);
}

void ViewState::release_held_scripts() {
  if (scripts_released) return;
  scripts_released = true;
  if (view == nullptr) return;
  webkit_user_content_manager_remove_script(webkit_web_view_get_user_content_manager(view),
                                            document_parsed_script());
  for (const std::string& script : std::exchange(held_scripts, {})) {
    webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }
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
void* GtkPlatformWebView::native_handle() noexcept {
  return state_->view;
}

// --- native web view

GtkNativeWebView::GtkNativeWebView(std::shared_ptr<ViewState> state) : state_(state), platform_(state) {}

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

Status GtkNativeWebView::eval(const std::string& script) {
  if (state_->view == nullptr) return fail("web view closed");
  if (!state_->scripts_released) {
    constexpr std::size_t MAX_HELD = 256;  // a page that never loads must not grow this for ever
    if (state_->held_scripts.size() < MAX_HELD) state_->held_scripts.push_back(script);
    return {};
  }
  webkit_web_view_evaluate_javascript(state_->view, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
  return {};
}

Status GtkNativeWebView::set_bounds(Bounds bounds) {
  if (state_->view == nullptr) return fail("web view closed");
  if (auto ok = check_bounds(bounds); !ok) return ok;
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

  WebKitSettings* settings = make_settings(spec.config);
  WebKitUserContentManager* ucm = make_content_manager(*state, spec.top_frame_scripts);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings",
                                            settings, "user-content-manager", ucm, "is-ephemeral",
                                            spec.config.incognito ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  state->view = view;
  set_webview_label(view, state->label);
  keep_with(view, STATE_KEY, state);

  ViewState* raw = state.get();
  std::string detailed = "script-message-with-reply-received::" + std::string(BRIDGE_HANDLER);
  // The content manager may outlive the view (WebKit holds it too): it keeps its own
  // reference on the state its handler uses.
  g_signal_connect(ucm, detailed.c_str(), G_CALLBACK(on_bridge_message), raw);
  g_signal_connect(ucm, (std::string("script-message-received::") + DOCUMENT_PARSED_HANDLER).c_str(),
                   G_CALLBACK(on_document_parsed), raw);
  keep_with(ucm, STATE_KEY, state);
  g_object_unref(ucm);

  connect_policy_signals(view, raw);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), raw);
  g_signal_connect(view, "notify::title", G_CALLBACK(on_title), raw);
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_key_press), raw);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), raw);
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_side_button_release), raw);
  g_signal_connect(view, "destroy", G_CALLBACK(on_destroy), raw);

  GdkRGBA background = spec.config.transparent ? GdkRGBA{0, 0, 0, 0} : APP_BACKGROUND;
  webkit_web_view_set_background_color(view, &background);

  gtk_layout_put(layout, GTK_WIDGET(view), 0, 0);
  place(*state, bounds);
  gtk_widget_show(GTK_WIDGET(view));
  if (spec.config.focused) gtk_widget_grab_focus(GTK_WIDGET(view));
  if (!spec.resolved_url.empty()) webkit_web_view_load_uri(view, spec.resolved_url.c_str());
  warm_script_values_when_idle();
  return std::make_unique<GtkNativeWebView>(std::move(state));
}

}  // namespace fw::gtk
