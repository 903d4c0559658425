// The core tests' application on the in-memory backend (the shared one, with a context of
// their own), and small helpers around it.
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
#include "test_support/memory_app.h"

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

using kestrion::test_support::basic_context;
using kestrion::test_support::MemoryApp;
using kestrion::test_support::start_app;
using kestrion::test_support::test_window_entry;

// The core tests' context: the shared one with a window entry `main` (not created at
// start-up) and two opener commands granted as the product grants its commands.
inline AppContext core_context() {
  AppContext ctx = basic_context();
  WindowEntry main;
  main.label = "main";
  main.create = false;
  main.title = "Kestrion";
  ctx.config.windows.push_back(main);
  ctx.access.table.granted["plugin:opener|open_url"] = product_entries();
  ctx.access.table.granted["plugin:opener|missing"] = product_entries();
  return ctx;
}

// A window with one web view of the same label, its first page loaded.
inline std::optional<WebView> open_view(const MemoryApp& t, const std::string& label,
                                        WebViewBuilder builder) {
  auto window = t.open_window(test_window_entry(label));
  if (!window) return std::nullopt;
  return t.open_view(*window, std::move(builder));
}

inline std::optional<WebView> open_view(const MemoryApp& t, const std::string& label,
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
