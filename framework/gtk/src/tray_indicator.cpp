/*
 * Puts the application's status icon on the panel as an appindicator item. The item gets a name
 * unique in the process, and its picture is encoded to PNG and written as a new file in an icon
 * directory that the indicator is pointed at. Its menu is built from the core's entries plus a
 * hidden entry that carries the panel's middle click. Scroll and middle-click events reach the
 * core's callback through a Reports object attached to the indicator object. The constructor
 * installs an empty menu before making the item active, and later menus and icon files replace the
 * old ones only once the new one is in place.
 */
#include "tray_indicator.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <atomic>
#include <cctype>
#include <system_error>
#include <utility>

#include "app_menu.h"
#include "fw/support/atomic_file.h"
#include "gtk_window.h"
#include "log.h"
#include "object_data.h"
#include "status.h"

namespace fw::gtk {
namespace {

namespace fs = std::filesystem;

// The item's name on the bus (its object path ends with it): letters, digits and '_' only,
// unique in the process.
std::string item_name(const std::string& identifier) {
  // Shared by every tray in the process; fetch_add gives each call a distinct suffix even across
  // threads, so two trays with the same identifier still get different names.
  static std::atomic<unsigned> next{1};
  std::string name;
  // Each byte that is not a letter or digit becomes '_': "my.app-1" gives "my_app_1", and with the
  // counter "my_app_1_tray_1". Bytes go through unsigned char so std::isalnum never sees a
  // negative value.
  for (unsigned char c : identifier) name.push_back(std::isalnum(c) != 0 ? static_cast<char>(c) : '_');
  // An empty identifier gets the name "app" instead.
  if (name.empty()) name = "app";
  return name + "_tray_" + std::to_string(next.fetch_add(1));
}

Result<std::string> encode_png(const Image& image) {
  // Rejects a zero side and any buffer whose length is not width × height × 4 bytes (RGBA, 8 bits
  // each): a 16×16 icon needs exactly 1024 bytes. The product is taken in size_t.
  if (image.width == 0 || image.height == 0 ||
      image.rgba.size() != std::size_t{image.width} * image.height * 4)
    return fail("the icon's pixels do not match its size");
  // Wraps the caller's pixels without copying (no destroy function), with alpha and a row stride
  // of width × 4; the pixbuf is unreferenced before this function returns, while `image` is still
  // alive.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(image.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                               static_cast<int>(image.width), static_cast<int>(image.height),
                                               static_cast<int>(image.width * 4), nullptr, nullptr);
  if (pixbuf == nullptr) return fail("cannot make the icon's picture");
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* err = nullptr;
  // On failure err may carry the reason, which is copied into the message before the error is
  // cleared.
  const gboolean saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", &err, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    std::string message = err != nullptr ? err->message : "cannot encode the icon";
    g_clear_error(&err);
    return fail(message);
  }
  // Copies the bytes so the GLib buffer can be freed at once; the explicit size matters because
  // PNG data holds zero bytes.
  std::string png(buffer, size);
  g_free(buffer);
  return png;
}

// What the signal handlers reach; kept with the indicator object.
struct Reports {
  // Empty when the spec gave no event callback; both handlers check it before calling.
  std::function<void(const TrayEvent&)> event;
};

// Turns the indicator's scroll signal into a Scroll event with its step count; any direction other
// than down, left or right, smooth scrolling included, is reported as Up.
void on_scroll(AppIndicator*, gint delta, GdkScrollDirection direction, gpointer data) {
  guarded("tray scroll", [&] {
    auto* reports = static_cast<Reports*>(data);
    if (!reports->event) return;
    TrayEvent e{TrayEvent::Kind::Scroll};
    e.delta = delta;
    switch (direction) {
      case GDK_SCROLL_DOWN:
        e.direction = TrayEvent::Direction::Down;
        break;
      case GDK_SCROLL_LEFT:
        e.direction = TrayEvent::Direction::Left;
        break;
      case GDK_SCROLL_RIGHT:
        e.direction = TrayEvent::Direction::Right;
        break;
      default:
        e.direction = TrayEvent::Direction::Up;
        break;
    }
    reports->event(e);
  });
}

// Runs when the panel's middle click activates the hidden widget that set_menu adds.
void on_secondary(GtkMenuItem*, gpointer data) {
  guarded("tray secondary activation", [&] {
    auto* reports = static_cast<Reports*>(data);
    if (reports->event) reports->event(TrayEvent{TrayEvent::Kind::SecondaryActivate});
  });
}

class IndicatorTray final : public NativeTray {
 public:
  IndicatorTray(NativeTraySpec spec, std::shared_ptr<BackendShared> shared)
      : shared_(shared),
        directory_(std::move(spec.icon_directory)),
        name_(item_name(shared->info.identifier)) {
    // Created with an empty icon name; set_icon gives it a picture later.
    indicator_ = app_indicator_new(name_.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    reports_ = std::make_shared<Reports>(Reports{std::move(spec.event)});
    // The handlers below receive a raw pointer into this Reports, so it is attached to the
    // indicator under a key before any handler is connected.
    keep_with(indicator_, "fw-tray-reports", reports_);
    g_signal_connect(indicator_, APP_INDICATOR_SIGNAL_SCROLL_EVENT, G_CALLBACK(on_scroll), reports_.get());
    if (!shared->info.product_name.empty())
      app_indicator_set_title(indicator_, shared->info.product_name.c_str());
    (void)set_menu(nullptr, {}, {});  // the panel shows an item only with a menu
    // Active makes the item appear; set_visible switches between this and passive.
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
  }

  ~IndicatorTray() override {
    // Made passive before the last reference is dropped, then the menu reference taken in set_menu
    // is released and the icon file deleted.
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(indicator_);
    if (menu_ != nullptr) g_object_unref(menu_);
    remove_icon_file();
  }
  IndicatorTray(const IndicatorTray&) = delete;
  IndicatorTray& operator=(const IndicatorTray&) = delete;

  Status set_icon(const std::optional<Image>& icon) override {
    if (!icon) {
      // No icon: clears the indicator's icon name, deletes the shown file and forgets the PNG, so
      // a later set_icon_directory only stores the directory.
      app_indicator_set_icon_full(indicator_, "", "");
      remove_icon_file();
      png_.clear();
      return {};
    }
    auto png = encode_png(*icon);
    // An encoding failure returns before the current picture and file are touched.
    if (!png) return std::unexpected(png.error());
    png_ = std::move(*png);
    // The bytes stay in png_ so a change of directory can write them again there.
    return show_icon_from(directory_);
  }

  Status set_menu(const Submenu* menu, const std::map<std::string, bool>& checks,
                  std::function<void(const std::string& id)> activated) override {
    // Each call makes a new action set, handed to build_popup_menu along with the new entries.
    auto actions = std::make_shared<MenuActions>();
    actions->own = std::move(activated);
    // Standard items act on the application's first window (Quit on the application).
    actions->predefined = [weak = std::weak_ptr(shared_)](PredefinedItem item) {
      // Weak, so the menu does not keep the backend alive; once it is gone the item does nothing.
      auto shared = weak.lock();
      if (!shared) return;
      if (item == PredefinedItem::Quit) {
        if (shared->quit) shared->quit(0);
        return;
      }
      // Uses the first window still alive with a native window; if there is none, the item does
      // nothing.
      for (const auto& w : shared->windows) {
        if (auto s = w.lock(); s && s->window != nullptr) return s->perform(item);
      }
    };
    // A null menu, as the constructor passes, builds a menu with no entries, which still gets the
    // hidden entry below.
    const std::vector<MenuEntry> none;
    GtkWidget* built = build_popup_menu(menu != nullptr ? menu->entries : none, checks, shared_->app_name(),
                                        std::move(actions));
    // Sinks the floating reference; menu_ holds it until the next set_menu or the destructor.
    g_object_ref_sink(built);
    // The panel's middle click activates a widget that must be shown and inside the menu:
    // one inside a hidden entry, which the panel does not show.
    GtkWidget* holder = gtk_menu_item_new();
    GtkWidget* secondary = gtk_menu_item_new();
    gtk_container_add(GTK_CONTAINER(holder), secondary);
    gtk_widget_show(secondary);
    g_signal_connect(secondary, "activate", G_CALLBACK(on_secondary), reports_.get());
    // no_show_all keeps the holder hidden even when the menu is shown with show_all, while its
    // child stays shown.
    gtk_widget_set_no_show_all(holder, TRUE);
    gtk_menu_shell_append(GTK_MENU_SHELL(built), holder);
    // The library checks the old target against the new menu: it goes first.
    app_indicator_set_secondary_activate_target(indicator_, nullptr);
    app_indicator_set_menu(indicator_, GTK_MENU(built));
    app_indicator_set_secondary_activate_target(indicator_, secondary);
    // The old menu is released only after the indicator has the new one.
    if (menu_ != nullptr) g_object_unref(menu_);
    menu_ = built;
    return {};
  }

  Status set_title(const std::string& title) override {
    // Sets the label beside the icon; the empty guide string gives no width hint.
    app_indicator_set_label(indicator_, title.c_str(), "");
    return {};
  }

  // The library's items carry no tooltip of their own: panels show the item's title on
  // hover, so that is where the text goes.
  Status set_tooltip(const std::string& tooltip) override {
    app_indicator_set_title(indicator_, tooltip.c_str());
    return {};
  }

  Status set_visible(bool visible) override {
    app_indicator_set_status(indicator_,
                             visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
    return {};
  }

  Status set_icon_directory(const fs::path& directory) override {
    // With a picture, it is written in the new directory first, and on failure the old directory
    // stays in use; without one, only the directory is stored.
    if (!png_.empty()) {
      if (auto shown = show_icon_from(directory); !shown) return shown;
    }
    directory_ = directory;
    return {};
  }

 private:
  // Writes the current picture as a new file in `directory` (a new name each time: panels
  // keep pictures by name), shows it, then drops the previous file.
  Status show_icon_from(const fs::path& directory) {
    // Creates the directory and any parents; a failure returns before anything changes.
    if (auto made = create_private_directories(directory); !made) return made;
    // Names count up per tray, e.g. "my_app_1_tray_1_1" then "my_app_1_tray_1_2".
    const std::string icon_name = name_ + "_" + std::to_string(++generation_);
    const fs::path file = directory / (icon_name + ".png");
    // Mode 0600 leaves the file readable and writable by the user alone; a failed write returns
    // with the old file still shown.
    if (auto written = write_file_atomically(file, png_, 0600); !written) return written;
    app_indicator_set_icon_theme_path(indicator_, directory.c_str());
    app_indicator_set_icon_full(indicator_, icon_name.c_str(), shared_->app_name().c_str());
    // The previous file is removed only after the indicator names the new one.
    remove_icon_file();
    icon_file_ = file;
    return {};
  }

  void remove_icon_file() {
    // Nothing written yet, or already removed.
    if (icon_file_.empty()) return;
    std::error_code ec;
    // The error_code overload does not throw; a failure is only logged, and the path is forgotten
    // either way.
    fs::remove(icon_file_, ec);
    if (ec) log_warn("cannot remove the tray's icon file", ec.message());
    icon_file_.clear();
  }

  std::shared_ptr<BackendShared> shared_;
  fs::path directory_;
  std::string name_;
  AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
  std::shared_ptr<Reports> reports_;
  fs::path icon_file_;
  std::string png_;
  // Counts the files this tray has written; it only ever increases.
  unsigned generation_ = 0;
};

}  // namespace

// Construction reports no failure here, so the result always holds a tray.
Result<std::unique_ptr<NativeTray>> create_indicator_tray(NativeTraySpec spec,
                                                          const std::shared_ptr<BackendShared>& shared) {
  return std::unique_ptr<NativeTray>(std::make_unique<IndicatorTray>(std::move(spec), shared));
}

}  // namespace fw::gtk
