// A top-level window: no native title bar (the content reaches the top edge), the window
// buttons over the top-left corner, child web views at their bounds, the menu and the
// window events.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <utility>

#include "app_menu.h"
#include "backend_shared.h"
#include "fw/backend.h"

namespace fw::gtk {

struct PointerPress {
  guint button = 0;
  double x_root = 0;
  double y_root = 0;
  guint32 time = 0;
};

// Shared by the native window object (owned by the core) and the widgets' handlers.
// `window` is null once the widget is gone.
struct WindowState : std::enable_shared_from_this<WindowState> {
  GtkWindow* window = nullptr;
  GtkWidget* overlay = nullptr;
  GtkLayout* layout = nullptr;   // the web views, at their bounds
  GtkWidget* buttons = nullptr;  // nullptr for a window with a native title bar
  NativeWindowHooks hooks;
  std::shared_ptr<BackendShared> shared;
  WindowMenu menu;
  GdkWindowState state = static_cast<GdkWindowState>(0);
  bool focused = false;
  bool allocated = false;
  int width = 0, height = 0;                    // content allocation, logical pixels
  int reported_width = 0, reported_height = 0;  // as the last Resized told it
  bool resize_pending = false;
  // The window's own size at the content's last allocation: a configure changes the
  // window's size at once and the content's only at the next layout, so a close in between
  // reports the content at the window's new size.
  std::pair<int, int> window_size_at_allocation{0, 0};
  std::optional<std::pair<int, int>> position;
  int scale = 1;
  std::optional<bool> dark_theme;
  WindowTraits traits;  // as the entry set them; the toolkit cannot tell some of them
  std::optional<PointerPress> last_press;
  gulong theme_handlers[2] = {0, 0};

  void emit(const WindowEvent& event);
  // A close request: the core may prevent it; otherwise the window is destroyed.
  void request_close();
  void install_menu();
  void perform(PredefinedItem item);
  void popup_menu(const GdkEvent* trigger);
  PhysicalSize inner_size() const;
};

class GtkNativeWindow final : public NativeWindow {
 public:
  explicit GtkNativeWindow(std::shared_ptr<WindowState> state) : state_(std::move(state)) {}
  ~GtkNativeWindow() override;
  GtkNativeWindow(const GtkNativeWindow&) = delete;
  GtkNativeWindow& operator=(const GtkNativeWindow&) = delete;

  Result<double> scale_factor() override;
  Result<PhysicalSize> inner_size() override;
  Result<PhysicalPosition> outer_position() override;
  Result<PhysicalSize> outer_size() override;
  Result<bool> is_maximized() override;
  Result<bool> is_minimized() override;
  Result<bool> is_fullscreen() override;
  Result<bool> is_visible() override;
  Result<bool> is_focused() override;
  std::string title() override;
  Status set_title(const std::string& title) override;
  Status minimize() override;
  Status unminimize() override;
  Status maximize() override;
  Status unmaximize() override;
  Status show() override;
  Status hide() override;
  Status set_focus() override;
  Status present(const std::string& activation_token) override;
  Status set_fullscreen(bool fullscreen) override;
  Status set_position(PhysicalPosition position) override;
  Status set_size(PhysicalSize size) override;
  Status request_close() override;
  Status destroy() override;
  Status start_dragging() override;
  Result<std::unique_ptr<NativeWebView>> add_child(NativeWebViewSpec spec, Bounds bounds) override;
  Result<PhysicalPosition> inner_position() override;
  Result<WindowTraits> traits() override;
  Result<Theme> theme() override;
  Result<std::optional<MonitorInfo>> current_monitor() override;
  Status popup_menu(const Submenu& menu, const std::map<std::string, bool>& checks,
                    std::function<void(const std::string& id)> activated,
                    std::optional<PhysicalPosition> at) override;

  const std::shared_ptr<WindowState>& state() const noexcept { return state_; }

 private:
  Status alive() const;
  std::shared_ptr<WindowState> state_;
};

Result<std::unique_ptr<GtkNativeWindow>> create_gtk_window(const WindowEntry& entry, const Image& icon,
                                                           NativeWindowHooks hooks,
                                                           std::shared_ptr<BackendShared> shared);

}  // namespace fw::gtk
