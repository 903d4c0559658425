#include "gtk_window.h"

#include <webkit2/webkit2.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <cmath>
#include <cstring>
#include <utility>

#include "gtk_webview.h"
#include "log.h"
#include "object_data.h"
#include "status.h"
#include "window_buttons.h"
#include "window_edges.h"

namespace fw::gtk {
namespace {

constexpr const char* CSS = R"css(
window.fw-window, window.fw-window.background, #fw-content { background-color: #020308; }
#fw-titlebar { min-height: 0; padding: 0; margin: 0; border: none; box-shadow: none; background: none; }
window.fw-window decoration { border-radius: 0; }
window.fw-window.solid-csd decoration { margin: 0; padding: 0; border: none; box-shadow: none; }
)css";

void install_css_once() {
  static bool done = false;
  if (done) return;
  GdkScreen* screen = gdk_screen_get_default();
  if (screen == nullptr) return;
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, CSS, -1, nullptr);
  gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
  done = true;
}

std::shared_ptr<WindowState> lock(gpointer data) {
  return static_cast<WindowState*>(data)->shared_from_this();
}

std::uint32_t to_physical(int logical, int scale) {
  return logical > 0 ? static_cast<std::uint32_t>(logical) * static_cast<std::uint32_t>(scale) : 0;
}

bool current_theme_dark() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return false;
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
  bool dark = prefer_dark ||
              (name != nullptr && (g_str_has_suffix(name, "-dark") || g_str_has_suffix(name, "-Dark") ||
                                   std::strstr(name, ":dark") != nullptr));
  g_free(name);
  return dark;
}

// The press in content coordinates (origin at the content's top-left corner).
std::optional<std::pair<double, double>> content_point(const WindowState& s, const GdkEventButton& e) {
  if (s.window == nullptr || s.overlay == nullptr || !gtk_widget_get_realized(s.overlay)) return std::nullopt;
  gint x = 0, y = 0, ox = 0, oy = 0;
  if (!gtk_widget_translate_coordinates(s.overlay, GTK_WIDGET(s.window), 0, 0, &x, &y)) return std::nullopt;
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(s.window)), &ox, &oy);
  return std::pair{e.x_root - (ox + x), e.y_root - (oy + y)};
}

// With a compositor GTK resizes from the invisible margin around the window; without
// one there is no margin, and the band inside the edges takes its place.
bool resizable_from_inside(const WindowState& s) {
  constexpr int fixed = GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED;
  if (s.window == nullptr || s.buttons == nullptr || !gtk_window_get_resizable(s.window)) return false;
  if ((s.state & fixed) != 0) return false;
  return !gdk_screen_is_composited(gtk_widget_get_screen(GTK_WIDGET(s.window)));
}

// Every primary press in the window: remembered for moves, and on the resize band it
// starts a resize. true when the press was taken.
bool on_content_press(WindowState& s, const GdkEventButton& e) {
  if (e.type != GDK_BUTTON_PRESS) return false;
  s.last_press = PointerPress{e.button, e.x_root, e.y_root, e.time};
  if (e.button != GDK_BUTTON_PRIMARY || !resizable_from_inside(s)) return false;
  auto point = content_point(s, e);
  if (!point) return false;
  auto edge = resize_edge_at(point->first, point->second, s.width, s.height);
  if (!edge) return false;
  gtk_window_begin_resize_drag(s.window, *edge, static_cast<gint>(e.button), static_cast<gint>(e.x_root),
                               static_cast<gint>(e.y_root), e.time);
  return true;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  guarded("delete-event", [&] { lock(data)->request_close(); });
  return TRUE;  // request_close destroys the window itself when nobody prevented it
}

void on_destroy(GtkWidget*, gpointer data) {
  guarded("window destroy", [&] {
    auto s = lock(data);
    GtkSettings* settings = gtk_settings_get_default();
    for (gulong& id : s->theme_handlers) {
      if (id != 0 && settings != nullptr) g_signal_handler_disconnect(settings, id);
      id = 0;
    }
    if (s->menu.accels != nullptr) {
      g_object_unref(s->menu.accels);
      s->menu.accels = nullptr;
    }
    s->menu.popup = nullptr;  // attached to the window: goes with it
    s->window = nullptr;
    s->overlay = nullptr;
    s->layout = nullptr;
    s->buttons = nullptr;
    s->emit(window_event::Destroyed{});
    s->hooks = NativeWindowHooks{};
  });
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
  guarded("configure-event", [&] {
    auto s = lock(data);
    gint x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
    std::pair<int, int> now{x, y};
    if (s->position == now) return;
    bool first = !s->position.has_value();
    s->position = now;
    if (!first) s->emit(window_event::Moved{PhysicalPosition{x * s->scale, y * s->scale}});
  });
  return FALSE;
}

// Resized goes out after the allocation, not inside it: listeners lay their web views out
// again, and size requests made during an allocation are lost.
gboolean emit_resized(gpointer data) {
  guarded("resized", [&] {
    auto s = *static_cast<std::shared_ptr<WindowState>*>(data);
    s->resize_pending = false;
    if (s->window == nullptr) return;
    if (s->reported_width == s->width && s->reported_height == s->height) return;
    s->reported_width = s->width;
    s->reported_height = s->height;
    s->emit(window_event::Resized{s->inner_size()});
  });
  return G_SOURCE_REMOVE;
}

void on_content_allocate(GtkWidget*, GdkRectangle* allocation, gpointer data) {
  guarded("size-allocate", [&] {
    auto s = lock(data);
    s->allocated = true;
    s->width = allocation->width;
    s->height = allocation->height;
    if (s->resize_pending || (s->width == s->reported_width && s->height == s->reported_height)) return;
    s->resize_pending = true;
    // Before the next redraw; the window's data keeps the state alive until it runs.
    g_idle_add_full(GDK_PRIORITY_REDRAW - 1, &emit_resized, new std::shared_ptr<WindowState>(s),
                    [](gpointer p) { delete static_cast<std::shared_ptr<WindowState>*>(p); });
  });
}

void on_scale(GtkWidget* widget, GParamSpec*, gpointer data) {
  guarded("notify::scale-factor", [&] {
    auto s = lock(data);
    int scale = gtk_widget_get_scale_factor(widget);
    if (scale == s->scale || scale < 1) return;
    s->scale = scale;
    s->emit(window_event::ScaleFactorChanged{static_cast<double>(scale), s->inner_size()});
  });
}

void on_active(GtkWidget* widget, GParamSpec*, gpointer data) {
  guarded("notify::is-active", [&] {
    auto s = lock(data);
    bool active = gtk_window_is_active(GTK_WINDOW(widget));
    if (active == s->focused) return;
    s->focused = active;
    set_window_buttons_active(s->buttons, active);
    s->emit(window_event::Focused{active});
  });
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  guarded("window-state-event", [&] {
    auto s = lock(data);
    s->state = event->new_window_state;
    if (s->buttons != nullptr) {
      // The buttons leave with the title bar in full screen, as on macOS.
      gtk_widget_set_visible(s->buttons, (s->state & GDK_WINDOW_STATE_FULLSCREEN) == 0);
    }
  });
  return FALSE;
}

gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  return guarded_value("key-press-event", FALSE, [&]() -> gboolean {
    auto s = lock(data);
    GdkModifierType mods =
        static_cast<GdkModifierType>(event->state & gtk_accelerator_get_default_mod_mask());
    if (event->keyval == GDK_KEY_F10 && mods == 0 && s->menu.popup != nullptr) {
      s->popup_menu(reinterpret_cast<GdkEvent*>(event));
      return TRUE;
    }
    return FALSE;
  });
}

gboolean on_window_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  return guarded_value("button-press-event", FALSE,
                       [&]() -> gboolean { return on_content_press(*lock(data), *event) ? TRUE : FALSE; });
}

void on_theme(GObject*, GParamSpec*, gpointer data) {
  guarded("theme change", [&] {
    auto s = lock(data);
    bool dark = current_theme_dark();
    if (s->dark_theme == dark) return;
    s->dark_theme = dark;
    s->emit(window_event::ThemeChanged{dark ? Theme::Dark : Theme::Light});
  });
}

void show_about(GtkWindow* parent, const AppInfo& info) {
  GtkWidget* dialog = gtk_about_dialog_new();
  auto* about = GTK_ABOUT_DIALOG(dialog);
  gtk_about_dialog_set_program_name(about, info.product_name.c_str());
  if (!info.version.empty()) gtk_about_dialog_set_version(about, info.version.c_str());
  if (!info.description.empty()) gtk_about_dialog_set_comments(about, info.description.c_str());
  if (!info.authors.empty()) {
    const char* authors[] = {info.authors.c_str(), nullptr};
    gtk_about_dialog_set_authors(about, authors);
  }
  if (parent != nullptr) {
    gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  }
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

GdkPixbuf* pixbuf_of(const Image& icon) {
  if (icon.width == 0 || icon.height == 0) return nullptr;
  if (icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4) return nullptr;
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
  g_bytes_unref(bytes);
  return pixbuf;
}

int logical(double v) {
  return static_cast<int>(std::lround(v));
}

void build_buttons(WindowState& s, const WindowEntry& entry) {
  std::weak_ptr<WindowState> weak = s.weak_from_this();
  WindowButtonsCallbacks callbacks;
  callbacks.activated = [weak](WindowButton which, const GdkEventButton& event) {
    auto s = weak.lock();
    if (!s || s->window == nullptr) return;
    switch (which) {
      case WindowButton::Close:
        s->request_close();
        break;
      case WindowButton::Minimize:
        gtk_window_iconify(s->window);
        break;
      case WindowButton::Zoom:
        s->perform(PredefinedItem::Maximize);
        break;
      case WindowButton::Menu:
        s->popup_menu(reinterpret_cast<const GdkEvent*>(&event));
        break;
    }
  };
  callbacks.background_press = [weak](const GdkEventButton& event) {
    auto s = weak.lock();
    if (!s || s->window == nullptr) return;
    if (on_content_press(*s, event)) return;
    if (event.type == GDK_2BUTTON_PRESS) {
      s->perform(PredefinedItem::Maximize);
    } else if (event.type == GDK_BUTTON_PRESS) {
      gtk_window_begin_move_drag(s->window, static_cast<gint>(event.button), static_cast<gint>(event.x_root),
                                 static_cast<gint>(event.y_root), event.time);
    }
  };
  s.buttons = make_window_buttons(
      std::move(callbacks),
      WindowButtonsEnabled{entry.closable, entry.minimizable, entry.maximizable && entry.resizable});
  gtk_overlay_add_overlay(GTK_OVERLAY(s.overlay), s.buttons);
}

// A native frame drawn by the window manager offers minimise, maximise and close unless
// told otherwise (through the Motif hints that X11 window managers read).
void restrict_window_functions(GtkWidget* widget, const WindowEntry& entry) {
  const bool can_maximize = entry.maximizable && entry.resizable;
  if (entry.minimizable && can_maximize && entry.closable) return;
  GdkWindow* native = gtk_widget_get_window(widget);
  if (native == nullptr) return;
  int functions = GDK_FUNC_MOVE;
  if (entry.resizable) functions |= GDK_FUNC_RESIZE;
  if (entry.minimizable) functions |= GDK_FUNC_MINIMIZE;
  if (can_maximize) functions |= GDK_FUNC_MAXIMIZE;
  if (entry.closable) functions |= GDK_FUNC_CLOSE;
  gdk_window_set_functions(native, static_cast<GdkWMFunction>(functions));
}

void apply_size(GtkWindow* window, GtkWidget* content, const WindowEntry& entry) {
  gtk_window_set_default_size(window, logical(entry.width), logical(entry.height));
  if (!entry.resizable) {
    gtk_window_set_resizable(window, FALSE);
    gtk_widget_set_size_request(content, logical(entry.width), logical(entry.height));
    return;
  }
  // The minimum is the content's: no title bar or frame to account for.
  gtk_widget_set_size_request(content, entry.min_width ? logical(*entry.min_width) : -1,
                              entry.min_height ? logical(*entry.min_height) : -1);
  if (entry.max_width || entry.max_height) {
    GdkGeometry geometry{};
    geometry.max_width = entry.max_width ? logical(*entry.max_width) : G_MAXINT16;
    geometry.max_height = entry.max_height ? logical(*entry.max_height) : G_MAXINT16;
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MAX_SIZE);
  }
}

}  // namespace

// --- state

void WindowState::emit(const WindowEvent& event) {
  auto keep = shared_from_this();
  auto hook = hooks.event;  // a listener may replace the hooks while it runs
  if (hook) hook(event);
}

void WindowState::request_close() {
  auto keep = shared_from_this();
  if (window == nullptr) return;
  CloseRequest request;
  emit(window_event::CloseRequested{&request});
  if (!request.prevented() && window != nullptr) gtk_widget_destroy(GTK_WIDGET(window));
}

PhysicalSize WindowState::inner_size() const {
  int w = width, h = height;
  if (!allocated && window != nullptr) gtk_window_get_size(window, &w, &h);
  return PhysicalSize{to_physical(w, scale), to_physical(h, scale)};
}

void WindowState::install_menu() {
  if (window == nullptr) return;
  if (!shared->menu) {
    remove_window_menu(window, menu);
    return;
  }
  std::weak_ptr<WindowState> weak = weak_from_this();
  auto actions = std::make_shared<MenuActions>();
  std::weak_ptr<BackendShared> backend = shared;
  actions->own = [backend](const std::string& id) {
    auto b = backend.lock();
    if (b && b->menu_activated) b->menu_activated(id);
  };
  actions->predefined = [weak](PredefinedItem item) {
    if (auto s = weak.lock()) s->perform(item);
  };
  install_window_menu(window, menu, *shared->menu, shared->app_name(), std::move(actions));
}

void WindowState::popup_menu(const GdkEvent* trigger) {
  if (window == nullptr || menu.popup == nullptr) return;
  auto* popup = GTK_MENU(menu.popup);
  if (buttons != nullptr && gtk_widget_get_visible(buttons) && gtk_widget_get_realized(buttons)) {
    GdkRectangle rect{window_buttons::MENU_X, 0, window_buttons::MENU_WIDTH, window_buttons::BAR_HEIGHT - 6};
    gtk_menu_popup_at_rect(popup, gtk_widget_get_window(buttons), &rect, GDK_GRAVITY_SOUTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, trigger);
  } else if (overlay != nullptr && gtk_widget_get_realized(overlay)) {
    gtk_menu_popup_at_widget(popup, overlay, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
  } else {
    gtk_menu_popup_at_pointer(popup, trigger);
  }
}

void WindowState::perform(PredefinedItem item) {
  auto keep = shared_from_this();
  if (window == nullptr) return;
  auto edit = [&](const char* command) {
    GtkWidget* focus = gtk_window_get_focus(window);
    if (focus != nullptr && WEBKIT_IS_WEB_VIEW(focus)) {
      webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(focus), command);
    }
  };
  switch (item) {
    case PredefinedItem::About:
      show_about(window, shared->info);
      break;
    case PredefinedItem::Hide:
    case PredefinedItem::Minimize:
      gtk_window_iconify(window);
      break;
    case PredefinedItem::Quit:
      if (shared->quit) shared->quit(0);
      break;
    case PredefinedItem::Undo:
      edit(WEBKIT_EDITING_COMMAND_UNDO);
      break;
    case PredefinedItem::Redo:
      edit(WEBKIT_EDITING_COMMAND_REDO);
      break;
    case PredefinedItem::Cut:
      edit(WEBKIT_EDITING_COMMAND_CUT);
      break;
    case PredefinedItem::Copy:
      edit(WEBKIT_EDITING_COMMAND_COPY);
      break;
    case PredefinedItem::Paste:
      edit(WEBKIT_EDITING_COMMAND_PASTE);
      break;
    case PredefinedItem::SelectAll:
      edit(WEBKIT_EDITING_COMMAND_SELECT_ALL);
      break;
    case PredefinedItem::Fullscreen:
      if (state & GDK_WINDOW_STATE_FULLSCREEN) {
        gtk_window_unfullscreen(window);
      } else {
        gtk_window_fullscreen(window);
      }
      break;
    case PredefinedItem::Maximize:
      if (gtk_window_is_maximized(window)) {
        gtk_window_unmaximize(window);
      } else {
        gtk_window_maximize(window);
      }
      break;
    case PredefinedItem::CloseWindow:
      request_close();
      break;
    case PredefinedItem::Services:
    case PredefinedItem::HideOthers:
    case PredefinedItem::ShowAll:
    case PredefinedItem::Separator:
      break;
  }
}

// --- native window

GtkNativeWindow::~GtkNativeWindow() {
  // The core has let go: no event may reach it any more.
  state_->hooks = NativeWindowHooks{};
  if (state_->window != nullptr) gtk_widget_destroy(GTK_WIDGET(state_->window));
}

Status GtkNativeWindow::alive() const {
  if (state_->window == nullptr) return fail("window destroyed");
  return {};
}

Result<double> GtkNativeWindow::scale_factor() {
  if (auto ok = alive(); !ok) return std::unexpected(ok.error());
  return static_cast<double>(state_->scale);
}

Result<PhysicalSize> GtkNativeWindow::inner_size() {
  if (auto ok = alive(); !ok) return std::unexpected(ok.error());
  return state_->inner_size();
}

Result<PhysicalPosition> GtkNativeWindow::outer_position() {
  if (auto ok = alive(); !ok) return std::unexpected(ok.error());
  gint x = 0, y = 0;
  gtk_window_get_position(state_->window, &x, &y);
  return PhysicalPosition{x * state_->scale, y * state_->scale};
}

Result<PhysicalSize> GtkNativeWindow::outer_size() {
  if (auto ok = alive(); !ok) return std::unexpected(ok.error());
  gint w = 0, h = 0;
  gtk_window_get_size(state_->window, &w, &h);
  return PhysicalSize{to_physical(w, state_->scale), to_physical(h, state_->scale)};
}

Result<bool> GtkNativeWindow::is_maximized() {
  if (auto ok = alive(); !ok) return std::unexpected(ok.error());
  return (state_->state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
}

Result<bool> GtkNativeWindow::is_minimized() {
  if (auto ok = alive(); !ok) return std::unexpected(ok.error());
  return (state_->state & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

Result<bool> GtkNativeWindow::is_fullscreen() {
  if (auto ok = alive(); !ok) return std::unexpected(ok.error());
  return (state_->state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

Result<bool> GtkNativeWindow::is_visible() {
  if (auto ok = alive(); !ok) return std::unexpected(ok.error());
  return gtk_widget_get_visible(GTK_WIDGET(state_->window)) != 0;
}

Result<bool> GtkNativeWindow::is_focused() {
  if (auto ok = alive(); !ok) return std::unexpected(ok.error());
  return gtk_window_is_active(state_->window) != 0;
}

std::string GtkNativeWindow::title() {
  if (state_->window == nullptr) return {};
  const char* title = gtk_window_get_title(state_->window);
  return title != nullptr ? title : "";
}

Status GtkNativeWindow::set_title(const std::string& title) {
  if (auto ok = alive(); !ok) return ok;
  gtk_window_set_title(state_->window, title.c_str());
  return {};
}

Status GtkNativeWindow::minimize() {
  if (auto ok = alive(); !ok) return ok;
  gtk_window_iconify(state_->window);
  return {};
}

Status GtkNativeWindow::unminimize() {
  if (auto ok = alive(); !ok) return ok;
  gtk_window_deiconify(state_->window);
  return {};
}

Status GtkNativeWindow::maximize() {
  if (auto ok = alive(); !ok) return ok;
  gtk_window_maximize(state_->window);
  return {};
}

Status GtkNativeWindow::unmaximize() {
  if (auto ok = alive(); !ok) return ok;
  gtk_window_unmaximize(state_->window);
  return {};
}

Status GtkNativeWindow::show() {
  if (auto ok = alive(); !ok) return ok;
  gtk_widget_show(GTK_WIDGET(state_->window));
  return {};
}

Status GtkNativeWindow::hide() {
  if (auto ok = alive(); !ok) return ok;
  gtk_widget_hide(GTK_WIDGET(state_->window));
  return {};
}

Status GtkNativeWindow::set_focus() {
  if (auto ok = alive(); !ok) return ok;
  gtk_window_present_with_time(state_->window, gtk_get_current_event_time());
  return {};
}

Status GtkNativeWindow::present(const std::string& activation_token) {
  if (auto ok = alive(); !ok) return ok;
  if (activation_token.empty()) return set_focus();
    // A posted task has no event time of its own, and window managers that prevent focus
    // stealing ignore a request without one. The token of the launch that asked says that
    // the user did ask: on X11 it names the startup sequence and carries the time of the
    // user's action; on Wayland it is an xdg-activation token.
#ifdef GDK_WINDOWING_WAYLAND
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(state_->window));
  if (GDK_IS_WAYLAND_DISPLAY(display))
    gdk_wayland_display_set_startup_notification_id(display, activation_token.c_str());
#endif
  gtk_window_set_startup_id(state_->window, activation_token.c_str());
  gtk_window_present_with_time(state_->window, GDK_CURRENT_TIME);
  return {};
}

Status GtkNativeWindow::set_fullscreen(bool fullscreen) {
  if (auto ok = alive(); !ok) return ok;
  if (fullscreen) {
    gtk_window_fullscreen(state_->window);
  } else {
    gtk_window_unfullscreen(state_->window);
  }
  return {};
}

Status GtkNativeWindow::set_position(PhysicalPosition position) {
  if (auto ok = alive(); !ok) return ok;
  gtk_window_move(state_->window, position.x / state_->scale, position.y / state_->scale);
  return {};
}

Status GtkNativeWindow::set_size(PhysicalSize size) {
  if (auto ok = alive(); !ok) return ok;
  if (size.width == 0 || size.height == 0) return fail("window size must not be zero");
  auto scale = static_cast<std::uint32_t>(state_->scale);
  gtk_window_resize(state_->window, static_cast<gint>(std::max<std::uint32_t>(1, size.width / scale)),
                    static_cast<gint>(std::max<std::uint32_t>(1, size.height / scale)));
  return {};
}

Status GtkNativeWindow::request_close() {
  if (auto ok = alive(); !ok) return ok;
  state_->request_close();
  return {};
}

Status GtkNativeWindow::destroy() {
  if (auto ok = alive(); !ok) return ok;
  gtk_widget_destroy(GTK_WIDGET(state_->window));
  return {};
}

Status GtkNativeWindow::start_dragging() {
  if (auto ok = alive(); !ok) return ok;
  const auto& press = state_->last_press;
  if (!press) return fail("no pointer press to move the window with");
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(state_->window));
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (gdk_window == nullptr || pointer == nullptr) return fail("window not shown");
  GdkModifierType mask = static_cast<GdkModifierType>(0);
  gdk_window_get_device_position(gdk_window, pointer, nullptr, nullptr, &mask);
  // The message from the page comes after the press; a button already released means
  // the click is over and there is nothing to move.
  guint held = press->button == GDK_BUTTON_PRIMARY ? GDK_BUTTON1_MASK : GDK_BUTTON3_MASK;
  if ((mask & held) == 0) return {};
  gtk_window_begin_move_drag(state_->window, static_cast<gint>(press->button),
                             static_cast<gint>(press->x_root), static_cast<gint>(press->y_root), press->time);
  return {};
}

Result<std::unique_ptr<NativeWebView>> GtkNativeWindow::add_child(NativeWebViewSpec spec, Bounds bounds) {
  if (auto ok = alive(); !ok) return std::unexpected(ok.error());
  std::weak_ptr<WindowState> weak = state_;
  auto on_press = [weak](const GdkEventButton& event) {
    auto s = weak.lock();
    return s && on_content_press(*s, event);
  };
  auto view = create_webview(state_->shared->web_engine().context(), state_->layout, std::move(spec), bounds,
                             std::move(on_press));
  if (!view) return std::unexpected(view.error());
  // The window buttons stay above every web view.
  return std::unique_ptr<NativeWebView>(std::move(*view));
}

Result<std::unique_ptr<GtkNativeWindow>> create_gtk_window(const WindowEntry& entry, const Image& icon,
                                                           NativeWindowHooks hooks,
                                                           std::shared_ptr<BackendShared> shared) {
  if (gdk_display_get_default() == nullptr) return fail("no display");
  install_css_once();
  auto s = std::make_shared<WindowState>();
  s->hooks = std::move(hooks);
  s->shared = std::move(shared);

  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  auto* window = GTK_WINDOW(widget);
  s->window = window;
  gtk_style_context_add_class(gtk_widget_get_style_context(widget), "fw-window");
  gtk_window_set_title(window, entry.title.c_str());

  bool own_title_bar = entry.decorations && entry.title_bar_style != TitleBarStyle::Visible;
  if (!entry.decorations) {
    gtk_window_set_decorated(window, FALSE);
  } else if (own_title_bar) {
    // An empty title bar: the window keeps its decorations (frame, resizing, shadows
    // where there is a compositor) and the content reaches the top edge.
    GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_name(bar, "fw-titlebar");
    gtk_widget_set_no_show_all(bar, TRUE);
    gtk_window_set_titlebar(window, bar);
  }

  s->overlay = gtk_overlay_new();
  gtk_widget_set_name(s->overlay, "fw-content");
  GtkWidget* layout = gtk_layout_new(nullptr, nullptr);
  gtk_widget_set_name(layout, "fw-content");
  gtk_widget_add_events(layout, GDK_BUTTON_PRESS_MASK);
  s->layout = GTK_LAYOUT(layout);
  gtk_container_add(GTK_CONTAINER(s->overlay), layout);
  gtk_container_add(GTK_CONTAINER(window), s->overlay);
  if (own_title_bar) build_buttons(*s, entry);

  apply_size(window, s->overlay, entry);
  s->width = s->reported_width = logical(entry.width);
  s->height = s->reported_height = logical(entry.height);
  if (entry.x && entry.y) {
    gtk_window_move(window, logical(*entry.x), logical(*entry.y));
  } else if (entry.center) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  }
  s->traits = WindowTraits{entry.always_on_top, entry.closable,    entry.decorations, true,
                           entry.maximizable,   entry.minimizable, entry.resizable};
  if (!entry.closable) gtk_window_set_deletable(window, FALSE);
  if (entry.always_on_top) gtk_window_set_keep_above(window, TRUE);
  if (entry.skip_taskbar) gtk_window_set_skip_taskbar_hint(window, TRUE);
  gtk_window_set_focus_on_map(window, entry.focus ? TRUE : FALSE);
  if (GdkPixbuf* pixbuf = pixbuf_of(icon)) {
    gtk_window_set_icon(window, pixbuf);
    g_object_unref(pixbuf);
  }
  if (entry.maximized) gtk_window_maximize(window);
  if (entry.fullscreen) gtk_window_fullscreen(window);

  WindowState* raw = s.get();
  g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete), raw);
  g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), raw);
  g_signal_connect(widget, "configure-event", G_CALLBACK(on_configure), raw);
  g_signal_connect(widget, "notify::scale-factor", G_CALLBACK(on_scale), raw);
  g_signal_connect(widget, "notify::is-active", G_CALLBACK(on_active), raw);
  g_signal_connect(widget, "window-state-event", G_CALLBACK(on_window_state), raw);
  g_signal_connect(widget, "key-press-event", G_CALLBACK(on_key_press), raw);
  g_signal_connect(widget, "button-press-event", G_CALLBACK(on_window_press), raw);
  g_signal_connect(s->overlay, "size-allocate", G_CALLBACK(on_content_allocate), raw);
  // The handlers' state lives as long as the widget, whoever lets go first.
  keep_with(widget, "fw-window-state", s);
  if (GtkSettings* settings = gtk_settings_get_default()) {
    s->dark_theme = current_theme_dark();
    s->theme_handlers[0] =
        g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(on_theme), raw);
    s->theme_handlers[1] = g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(on_theme), raw);
  }

  gtk_widget_realize(widget);
  restrict_window_functions(widget, entry);
  s->scale = std::max(1, gtk_widget_get_scale_factor(widget));
  s->shared->windows.push_back(s);
  s->install_menu();
  if (entry.visible) gtk_widget_show_all(widget);
  return std::make_unique<GtkNativeWindow>(std::move(s));
}

}  // namespace fw::gtk
