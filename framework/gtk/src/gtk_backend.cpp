/*
 * Implements the Backend on GTK. The thread that constructs GtkBackend is treated as the UI
 * thread. Tasks posted from any thread go through a TaskQueue, and run() enters gtk_main after
 * queueing the ready callback. quit may be called from any thread: quitting_ and quit_code_ make
 * the first request's code win and refuse later posts, and the shared running_ flag lets a quit
 * posted from elsewhere skip gtk_main_quit once the loop has ended. Windows, trays, URI schemes,
 * the menu and the application info all share one BackendShared, whose quit callback leads back
 * here until the backend is destroyed.
 */
#include "fw/gtk/gtk_backend.h"

#include <gtk/gtk.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "backend_shared.h"
#include "gtk_window.h"
#include "log.h"
#include "monitors.h"
#include "status.h"
#include "task_queue.h"
#if FW_HAS_TRAY
#include "tray_indicator.h"
#endif
#include "ui_thread.h"

namespace fw::gtk {
namespace {

// Only success is remembered, so a failed gtk_init_check is tried again on the next call.
bool ensure_gtk() {
  static bool ready = false;
  if (!ready) ready = gtk_init_check(nullptr, nullptr) != 0;
  return ready;
}

class GtkBackend final : public Backend {
 public:
  // Must be constructed on the thread that will call run(); on_ui_thread compares against that
  // thread's id.
  GtkBackend() : ui_thread_(std::this_thread::get_id()), shared_(std::make_shared<BackendShared>()) {
    mark_ui_thread();
    // Cleared again in the destructor, so a window that outlives the backend cannot call into a
    // destroyed object.
    shared_->quit = [this](int code) { quit(code); };
  }

  ~GtkBackend() override {
    shared_->quit = nullptr;  // windows may outlive the backend
    queue_.close();
  }

  Status post(std::function<void()> task) override {
    // Checked before the queue so posts fail as soon as quit is requested, even before the queue
    // has been told to refuse.
    if (quitting_.load()) return fail("event loop has ended");
    if (!queue_.post(std::move(task))) return fail("event loop has ended");
    return {};
  }

  Result<std::vector<MonitorInfo>> monitors() override { return all_monitors(); }
  Result<std::optional<MonitorInfo>> primary_monitor() override { return primary_monitor_info(); }
  Result<PhysicalPosition> cursor_position() override { return pointer_position(); }

#if FW_HAS_TRAY
  bool supports_trays() const override {
    return true;
  }
  Result<std::unique_ptr<NativeTray>> create_tray(NativeTraySpec spec) override {
    if (!ensure_gtk()) return fail("cannot open display");
    return create_indicator_tray(std::move(spec), shared_);
  }
#endif

  bool on_ui_thread() const override {
    return std::this_thread::get_id() == ui_thread_;
  }

  // If quit came before run, the loop is never entered: quit(3) followed by run() returns 3. The
  // ready callback goes through the UI queue, so it runs only once gtk_main is dispatching. After
  // the loop ends, the backend is marked quitting and the queue closed, so later posts fail.
  int run(std::function<void()> ready) override {
    if (!ensure_gtk()) {
      log_warn("cannot open display");
      queue_.close();
      return 1;
    }
    if (quitting_.load()) {
      queue_.close();
      return quit_code_.load();
    }
    queue_on_ui([ready = std::move(ready)] {
      if (ready) ready();
    });
    running_->store(true);
    gtk_main();
    running_->store(false);
    quitting_ = true;
    queue_.close();
    return quit_code_.load();
  }

  void quit(int code) override {
    // Off the UI thread only the first request stores its code. gtk_main_quit is always posted,
    // and it checks running when it runs, so a loop that has already ended is left alone.
    if (!on_ui_thread()) {
      // Refuse posts at once; the loop itself is left on its own thread.
      if (!quitting_.exchange(true)) quit_code_ = code;
      queue_.refuse();
      // running_ is captured by shared_ptr, so the posted task can still read it if the backend is
      // gone by then.
      run_on_ui([running = running_] {
        if (running->load()) gtk_main_quit();
      });
      return;
    }
    // For example, quit(2) and then quit(5) on the UI thread ends with code 2, and the second call
    // does nothing.
    if (quitting_.exchange(true)) return;  // the first code wins
    quit_code_ = code;
    queue_.refuse();
    if (running_->load()) gtk_main_quit();
  }

  Status register_uri_scheme(const std::string& scheme, NativeSchemeHandler handler) override {
    // Scheme names must be unique. Each is kept in the shared list, and is handed to the engine
    // now only if one already exists.
    if (scheme.empty()) return fail("empty scheme");
    for (const auto& [known, h] : shared_->schemes) {
      if (known == scheme) return fail("scheme " + scheme + " already registered");
    }
    shared_->schemes.emplace_back(scheme, handler);
    if (shared_->engine) shared_->engine->register_scheme(scheme, std::move(handler));
    return {};
  }

  Result<std::unique_ptr<NativeWindow>> create_window(const WindowEntry& entry, const Image& icon,
                                                      NativeWindowHooks hooks) override {
    if (!ensure_gtk()) return fail("cannot open display");
    auto window = create_gtk_window(entry, icon, std::move(hooks), shared_);
    if (!window) return std::unexpected(window.error());
    return std::unique_ptr<NativeWindow>(std::move(*window));
  }

  Status set_menu(const Menu& menu, std::function<void(const std::string& id)> activated) override {
    shared_->menu = menu;
    shared_->menu_activated = std::move(activated);
    // Windows that have been freed are pruned first; each live window then installs the new menu.
    std::erase_if(shared_->windows, [](const std::weak_ptr<WindowState>& w) { return w.expired(); });
    for (const auto& weak : shared_->windows) {
      if (auto s = weak.lock()) s->install_menu();
    }
    return {};
  }

  void trust_certificate(const TrustedCertificate& certificate) override {
    shared_->trusted_certificate = certificate;
  }

  void set_application_info(const DesktopConfig& config, const PackageDetails& package) override {
    shared_->info.product_name = !config.product_name.empty() ? config.product_name : package.name;
    shared_->info.identifier = config.identifier;
    shared_->info.version = package.version.to_string();
    shared_->info.authors = package.authors;
    shared_->info.description = package.description;
    // GLib takes the name once per process.
    static bool named = false;
    // The static flag is per process. A later call with another product name updates the shared
    // info but not GLib's name.
    if (!named && !shared_->info.product_name.empty()) {
      g_set_application_name(shared_->info.product_name.c_str());
      named = true;
    }
  }

 private:
  std::thread::id ui_thread_;
  std::shared_ptr<BackendShared> shared_;
  TaskQueue queue_;
  std::atomic<bool> quitting_{false};
  std::atomic<int> quit_code_{0};
  // Shared with a quit request on its way from another thread.
  std::shared_ptr<std::atomic<bool>> running_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace

std::unique_ptr<Backend> make_backend() {
  return std::make_unique<GtkBackend>();
}

// Captures only the overlay's allocation inside its GdkWindow, which is the content area without
// the decorations. The window must be mapped, and only windows made by this backend are accepted.
Status save_window_png(NativeWindow& window, const std::filesystem::path& file) {
  auto* native = dynamic_cast<GtkNativeWindow*>(&window);
  if (native == nullptr) return fail("not a GTK window");
  const auto& s = native->state();
  if (s->window == nullptr || s->overlay == nullptr) return fail("window destroyed");
  GdkWindow* gdk_window = gtk_widget_get_window(s->overlay);
  if (gdk_window == nullptr || !gtk_widget_get_mapped(s->overlay)) return fail("window not shown");
  GtkAllocation a;
  gtk_widget_get_allocation(s->overlay, &a);
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(gdk_window, a.x, a.y, a.width, a.height);
  if (pixbuf == nullptr) return fail("window contents unavailable");
  GError* error = nullptr;
  gboolean saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
  // The pixbuf is released before the save result is checked, so neither path leaks it.
  g_object_unref(pixbuf);
  if (!saved) {
    std::string message = error != nullptr ? error->message : "cannot write PNG";
    g_clear_error(&error);
    return fail(message);
  }
  return {};
}

}  // namespace fw::gtk
