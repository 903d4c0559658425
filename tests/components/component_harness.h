// Helpers of the component tests: temporary directories, environment overrides,
// an application on the in-memory backend, log capture and bounded waits.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "fw/app.h"
#include "fw/memory/memory_backend.h"
#include "fw/support/log.h"
#include "test_support/log_capture.h"
#include "test_support/temp_dir.h"

namespace fw::component_tests {

using kestrion::test_support::LogCapture;
using kestrion::test_support::ScopedEnv;
using kestrion::test_support::TempDir;

inline constexpr std::string_view IDENTIFIER = "example.kestrion.components";

inline AclEntry local_main_entry() {
  AclEntry e;
  e.context.kind = AccessContext::Kind::Local;
  e.windows.push_back(GlobPattern::parse("main").value());
  return e;
}

inline AppContext basic_context() {
  AppContext ctx;
  ctx.config.product_name = "Kestrion Test";
  ctx.config.identifier = std::string(IDENTIFIER);
  return ctx;
}

// Lets the local pages of window `main` call `command` ("plugin:x|y").
inline void grant(AppContext& ctx, const std::string& command) {
  ctx.access.table.granted[command] = {local_main_entry()};
}

inline WindowEntry window_entry(std::string label) {
  WindowEntry e;
  e.label = std::move(label);
  e.create = false;
  e.width = 800;
  e.height = 600;
  return e;
}

struct TestApp {
  memory::MemoryBackend* backend = nullptr;  // owned by the app's core
  std::unique_ptr<App> app;
  AppHandle handle() const { return app->handle(); }
  explicit operator bool() const { return app != nullptr; }
};

// Builds and runs it (the in-memory run returns at once and leaves the loop open).
inline TestApp start_app(const std::function<void(Builder&)>& configure, AppContext ctx = basic_context()) {
  auto backend = std::make_unique<memory::MemoryBackend>();
  TestApp t;
  t.backend = backend.get();
  Builder builder(std::move(backend));
  configure(builder);
  auto app = builder.build(std::move(ctx));
  if (!app) {
    ADD_FAILURE() << "build failed: " << app.error().message;
    return t;
  }
  t.app = std::make_unique<App>(std::move(*app));
  t.app->run();
  return t;
}

// A window `main` with a web view `main` on the application's own start page, for calls
// through the invoke bridge.
inline memory::MemoryWebView* open_main_view(const TestApp& t) {
  auto window = t.handle().create_window(window_entry("main"));
  if (!window) {
    ADD_FAILURE() << window.error().message;
    return nullptr;
  }
  auto view = window->add_child(WebViewBuilder("main", WebViewUrl{WebViewUrl::Kind::App, "index.html"}),
                                LogicalPosition{0, 0}, LogicalSize{800, 600});
  if (!view) {
    ADD_FAILURE() << view.error().message;
    return nullptr;
  }
  t.backend->run_until_idle();
  return t.backend->webview("main");
}

// Polls `done` until it holds or the bound passes; bounded so a fault fails instead of hanging.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds bound = std::chrono::seconds(10)) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_text(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace fw::component_tests
