// A built application on the in-memory backend, and small helpers around it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fw/app.h"
#include "fw/memory/memory_backend.h"
#include "fw/support/log.h"
#include "test_support/log_capture.h"

namespace fw::testing {

using kestrion::test_support::LogCapture;

inline constexpr std::string_view HOSTED = "https://app.kestrion.example";
inline constexpr std::string_view CHROME_SCHEME = "kestrion-chrome";

inline AclEntry entry_for(AccessContext::Kind kind, std::string_view url_pattern = {}) {
  AclEntry e;
  e.context.kind = kind;
  if (!url_pattern.empty()) e.context.url = UrlPattern::parse(url_pattern).value();
  e.windows.push_back(GlobPattern::parse("main").value());
  return e;
}

// The three entries every granted command carries in the product's table.
inline std::vector<AclEntry> product_entries() {
  return {entry_for(AccessContext::Kind::Local),
          entry_for(AccessContext::Kind::Remote, "https://app.kestrion.example/*"),
          entry_for(AccessContext::Kind::Remote, "https://*.kestrion.example/*")};
}

inline AppContext basic_context() {
  AppContext ctx;
  ctx.config.product_name = "Kestrion Test";
  ctx.config.identifier = "example.kestrion.test";
  WindowEntry main;
  main.label = "main";
  main.create = false;
  main.title = "Kestrion";
  ctx.config.windows.push_back(main);
  ctx.access.table.granted["plugin:opener|open_url"] = product_entries();
  ctx.access.table.granted["plugin:opener|missing"] = product_entries();
  return ctx;
}

struct TestApp {
  memory::MemoryBackend* backend = nullptr;  // owned by the app's core
  std::unique_ptr<App> app;
  AppHandle handle() const { return app->handle(); }
};

// Builds and runs (the in-memory run returns at once, the loop stays open).
inline TestApp start_app(const std::function<void(Builder&)>& configure = {},
                         AppContext ctx = basic_context()) {
  auto backend = std::make_unique<memory::MemoryBackend>();
  TestApp t;
  t.backend = backend.get();
  Builder builder(std::move(backend));
  if (configure) configure(builder);
  auto app = builder.build(std::move(ctx));
  if (!app) {
    ADD_FAILURE() << "build failed: " << app.error().message;
    return t;
  }
  t.app = std::make_unique<App>(std::move(*app));
  t.app->run();
  return t;
}

inline WindowEntry window_entry(std::string label) {
  WindowEntry e;
  e.label = std::move(label);
  e.create = false;
  return e;
}

// A window with one web view of the same label, its first page loaded.
inline std::optional<WebView> open_view(const TestApp& t, const std::string& label, WebViewBuilder builder) {
  auto window = t.handle().get_window(label);
  if (!window) {
    auto created = t.handle().create_window(window_entry(label));
    if (!created) {
      ADD_FAILURE() << created.error().message;
      return std::nullopt;
    }
    window = *created;
  }
  auto view = window->add_child(std::move(builder), LogicalPosition{0, 0}, LogicalSize{800, 600});
  if (!view) {
    ADD_FAILURE() << view.error().message;
    return std::nullopt;
  }
  t.backend->run_until_idle();
  return *view;
}

inline std::optional<WebView> open_view(const TestApp& t, const std::string& label,
                                        std::string asset = "index.html") {
  return open_view(t, label, WebViewBuilder(label, WebViewUrl{WebViewUrl::Kind::App, std::move(asset)}));
}

// Waits for a future that another thread fulfils, bounded so that a fault fails the test
// instead of hanging it.
template <class T>
bool ready_within(std::future<T>& f, std::chrono::seconds bound = std::chrono::seconds(20)) {
  return f.wait_for(bound) == std::future_status::ready;
}

}  // namespace fw::testing
