// An application on the in-memory backend, built and running: the test thread is its UI
// thread and the in-memory run returns at once with the loop left open. Every suite's
// fixtures start from this one; they differ only in what they register on the builder.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "fw/app.h"
#include "fw/memory/memory_backend.h"

namespace kestrion::test_support {

// A window entry the test opens itself (not at start-up).
inline fw::WindowEntry test_window_entry(std::string label) {
  fw::WindowEntry entry;
  entry.label = std::move(label);
  entry.create = false;
  return entry;
}

class MemoryApp {
 public:
  using Configure = std::function<void(fw::Builder&)>;
  using Prepare = std::function<void(fw::memory::MemoryBackend&)>;

  // None yet: a fixture's member assigned in its SetUp.
  MemoryApp() = default;
  // `prepare` sets the backend up before the builder takes it; `configure` registers
  // components and managed state.
  explicit MemoryApp(fw::AppContext context, const Configure& configure = {}, const Prepare& prepare = {}) {
    start(std::move(context), configure, prepare);
  }
  ~MemoryApp() { stop(); }
  MemoryApp(MemoryApp&& other) noexcept { take(other); }
  MemoryApp& operator=(MemoryApp&& other) noexcept {
    if (this != &other) {
      stop();
      take(other);
    }
    return *this;
  }

  // Ends the application now, as its end does.
  void reset() { stop(); }

  // False when the build failed (already reported to GoogleTest).
  explicit operator bool() const { return app_ != nullptr; }
  fw::App& app() const { return *app_; }
  fw::AppHandle handle() const { return app_->handle(); }
  fw::memory::MemoryBackend& backend() const { return *backend_; }
  // What the run returned.
  int exit_code() const { return exit_code_; }
  fw::memory::MemoryWindow* native_window(const std::string& label) const { return backend_->window(label); }
  fw::memory::MemoryWebView* native_webview(const std::string& label) const {
    return backend_->webview(label);
  }

  // The window of that label, made from `entry` when there is none yet.
  std::optional<fw::Window> open_window(const fw::WindowEntry& entry) const {
    if (auto existing = handle().get_window(entry.label)) return *existing;
    auto created = handle().create_window(entry);
    if (!created) {
      ADD_FAILURE() << "window " << entry.label << ": " << created.error().message;
      return std::nullopt;
    }
    return *created;
  }
  // A web view in `window`, its first page loaded (a posted task).
  std::optional<fw::WebView> open_view(const fw::Window& window, fw::WebViewBuilder builder,
                                       fw::LogicalSize size = {800, 600}) const {
    auto view = window.add_child(std::move(builder), fw::LogicalPosition{0, 0}, size);
    if (!view) {
      ADD_FAILURE() << "web view: " << view.error().message;
      return std::nullopt;
    }
    backend_->run_until_idle();
    return *view;
  }

 protected:
  // For fixtures whose configuration refers to their own members: they start the
  // application in their constructor's body, once those members exist.
  void start(fw::AppContext context, const Configure& configure, const Prepare& prepare = {}) {
    auto backend = std::make_unique<fw::memory::MemoryBackend>();
    backend_ = backend.get();
    if (prepare) prepare(*backend_);
    fw::Builder builder(std::move(backend));
    if (configure) configure(builder);
    auto built = builder.build(std::move(context));
    if (!built) {
      ADD_FAILURE() << "build failed: " << built.error().message;
      backend_ = nullptr;  // went with the builder
      return;
    }
    app_ = std::make_unique<fw::App>(std::move(*built));
    exit_code_ = app_->run();
  }

 private:
  // The loop ends first, so that workers waiting on the UI thread are answered with an
  // error instead of holding up the shutdown.
  void stop() {
    if (app_ && backend_ != nullptr) backend_->end_loop();
    app_.reset();
    backend_ = nullptr;
  }
  void take(MemoryApp& other) {
    backend_ = std::exchange(other.backend_, nullptr);
    app_ = std::move(other.app_);
    exit_code_ = other.exit_code_;
  }

  fw::memory::MemoryBackend* backend_ = nullptr;  // owned by the app's core
  std::unique_ptr<fw::App> app_;
  int exit_code_ = -1;
};

inline constexpr std::string_view TEST_IDENTIFIER = "example.kestrion.test";

// The context every suite starts from: a product name and an identifier, no window
// entries, nothing granted. Suites add what their tests need.
inline fw::AppContext basic_context() {
  fw::AppContext context;
  context.config.product_name = "Kestrion Test";
  context.config.identifier = std::string(TEST_IDENTIFIER);
  return context;
}

// Builds and runs.
inline MemoryApp start_app(const MemoryApp::Configure& configure = {},
                           fw::AppContext context = basic_context()) {
  return MemoryApp(std::move(context), configure);
}

}  // namespace kestrion::test_support
