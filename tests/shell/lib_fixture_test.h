// Applications on the in-memory backend for the shell's tests: the whole shell as setup
// builds it, or a bare application whose windows the test makes itself.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "chrome/chrome_state.h"
#include "fw/app.h"
#include "fw/memory/memory_backend.h"
#include "fw/support/log.h"
#include "lib/run.h"
#include "test_support/log_capture.h"
#include "test_support/memory_app.h"
#include "test_support/temp_dir.h"
#include "updater/state.h"

namespace kestrion::testing {

using kestrion::test_support::LogCapture;

inline fw::WindowEntry window_entry(std::string label, double width = 1280, double height = 800) {
  fw::WindowEntry entry = test_support::test_window_entry(std::move(label));
  entry.url = "index.html";
  entry.title = "Kestrion";
  entry.width = width;
  entry.height = height;
  return entry;
}

inline fw::SemVer version(std::uint64_t major, std::uint64_t minor, std::uint64_t patch) {
  fw::SemVer v;
  v.major = major;
  v.minor = minor;
  v.patch = patch;
  return v;
}

inline fw::AppContext context_with(std::vector<fw::WindowEntry> windows) {
  fw::AppContext context;
  context.config.product_name = "Kestrion";
  context.config.identifier = "localhost.desktop";
  context.config.windows = std::move(windows);
  context.package.name = "Kestrion";
  context.package.version = version(1, 1, 0);
  return context;
}

// Gives each new window a scale factor and an inner size before anyone asks for them,
// or makes its questions fail.
class TestScreen final : public fw::Component {
 public:
  TestScreen(fw::memory::MemoryBackend* backend, double scale, fw::PhysicalSize size)
      : backend_(backend), scale_(scale), size_(size) {}
  std::string_view name() const override { return "test-screen"; }
  void window_created(const fw::Window& window) override {
    auto* native = backend_->window(window.label());
    if (native == nullptr) return;
    native->scale = scale_;
    native->size = size_;
    native->fail_scale = fail_scale;
    native->fail_size = fail_size;
  }
  bool fail_scale = false;
  bool fail_size = false;

 private:
  fw::memory::MemoryBackend* backend_;
  double scale_;
  fw::PhysicalSize size_;
};

struct ScreenSpec {
  double scale = 1.0;
  fw::PhysicalSize size{1280, 800};
  bool fail_scale = false;
  bool fail_size = false;
};

// The shell as start-up builds it, without the components and with recorders in place of
// the probe and watcher threads.
class ShellApp : public test_support::MemoryApp {
 public:
  explicit ShellApp(fw::AppContext context, std::optional<ScreenSpec> screen = std::nullopt,
                    const Prepare& prepare = {}) {
    start(
        std::move(context),
        [&](fw::Builder& builder) {
          if (screen) {
            auto component = std::make_unique<TestScreen>(&backend(), screen->scale, screen->size);
            component->fail_scale = screen->fail_scale;
            component->fail_size = screen->fail_size;
            builder.plugin(std::move(component));
          }
          lib::SetupOptions options;
          options.start_reachability_probe = [this](const fw::WebView& content) {
            probed.push_back(content.label());
          };
          options.start_chrome_watcher = [this](const fw::AppHandle&) { ++watchers; };
          lib::register_shell(builder, std::move(options));
        },
        prepare);
  }
  ~ShellApp() { reset(); }        // before the recorders go
  ShellApp(ShellApp&&) = delete;  // the setup's recorders point at this object

  fw::memory::MemoryWindow* window() const { return native_window("main"); }
  fw::memory::MemoryWebView* content() const { return native_webview("main"); }
  fw::memory::MemoryWebView* title_bar() const { return native_webview("chrome"); }

  std::vector<std::string> probed;
  int watchers = 0;
};

// An application with Chrome managed and nothing else; the test makes the windows and web
// views it needs.
class BareApp : public test_support::MemoryApp {
 public:
  explicit BareApp(bool with_update_state = true)
      : MemoryApp(context_with({}), [&](fw::Builder& builder) {
          builder.manage(std::make_shared<chrome::Chrome>());
          if (with_update_state) builder.manage(std::make_shared<updater::UpdateState>());
        }) {}
  ~BareApp() { reset(); }  // before the staging directory goes

  fw::Window window(const std::string& label, double scale = 1.0, fw::PhysicalSize size = {1280, 800}) {
    auto made = handle().create_window(window_entry(label));
    EXPECT_TRUE(made.has_value());
    auto* native = native_window(label);
    native->scale = scale;
    native->size = size;
    return *made;
  }
  fw::WebView webview(const fw::Window& window, const std::string& label) {
    auto made =
        open_view(window, fw::WebViewBuilder(label, fw::WebViewUrl{fw::WebViewUrl::Kind::App, "index.html"}),
                  fw::LogicalSize{10, 10});
    EXPECT_TRUE(made.has_value());
    return *made;
  }
  // The window "main" with the web views "chrome" and "main", as setup leaves them.
  fw::Window main_window(double scale = 1.0, fw::PhysicalSize size = {1280, 800}) {
    auto main = window("main", scale, size);
    webview(main, "chrome");
    webview(main, "main");
    return main;
  }

  std::shared_ptr<chrome::Chrome> chrome() const { return handle().state<chrome::Chrome>(); }
  std::shared_ptr<updater::UpdateState> updates() const { return handle().state<updater::UpdateState>(); }

  // Stages an update as the update task does.
  void stage_update(std::string version, bool approved = false, bool download_ready = true) const {
    auto state = updates();
    fw::updater::Update update;
    update.version = std::move(version);
    const std::uint8_t bytes[] = {1, 2, 3};
    auto archive = fw::updater::stage_bytes(bytes, staging_.path() / "app");
    EXPECT_TRUE(archive) << archive.error().message;
    *state->pending.lock() =
        updater::PendingUpdate{.update = std::move(update),
                               .archive = std::move(archive).value_or(fw::updater::StagedArchive{}),
                               .approved = approved};
    state->download_ready.store(download_ready);
  }

 private:
  test_support::TempDir staging_{"kestrion-staging"};  // outlives the staged archives
};

// Counts the close requests that reach the window's listeners (the window may be gone
// afterwards).
inline std::shared_ptr<int> count_close_requests(const fw::Window& window) {
  auto count = std::make_shared<int>(0);
  window.on_window_event([count](const fw::WindowEvent& event) {
    if (std::holds_alternative<fw::window_event::CloseRequested>(event)) ++*count;
  });
  return count;
}

inline fw::Bounds bounds(double x, double y, double w, double h) {
  return fw::Bounds{{x, y}, {w, h}};
}

}  // namespace kestrion::testing
