// Helpers of the component tests: the shared application on the in-memory backend with a
// context of their own, temporary directories, environment overrides, log capture and
// bounded waits.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "fw/app.h"
#include "fw/memory/memory_backend.h"
#include "fw/support/log.h"
#include "test_support/files.h"
#include "test_support/log_capture.h"
#include "test_support/memory_app.h"
#include "test_support/temp_dir.h"
#include "test_support/wait.h"

namespace fw::component_tests {

using kestrion::test_support::eventually;
using kestrion::test_support::LogCapture;
using kestrion::test_support::MemoryApp;
using kestrion::test_support::read_text;
using kestrion::test_support::ScopedEnv;
using kestrion::test_support::TempDir;
using kestrion::test_support::write_text;

using kestrion::test_support::basic_context;
using kestrion::test_support::start_app;

inline constexpr std::string_view IDENTIFIER = kestrion::test_support::TEST_IDENTIFIER;

inline AclEntry local_main_entry() {
  AclEntry e;
  e.context.kind = AccessContext::Kind::Local;
  e.windows.push_back(GlobPattern::parse("main").value());
  return e;
}

// Lets the local pages of window `main` call `command` ("plugin:x|y").
inline void grant(AppContext& ctx, const std::string& command) {
  ctx.access.table.granted[command] = {local_main_entry()};
}

inline WindowEntry window_entry(std::string label) {
  WindowEntry e = kestrion::test_support::test_window_entry(std::move(label));
  e.width = 800;
  e.height = 600;
  return e;
}

// A window `main` with a web view `main` on the application's own start page, for calls
// through the invoke bridge.
inline memory::MemoryWebView* open_main_view(const MemoryApp& t) {
  auto window = t.open_window(window_entry("main"));
  if (!window) return nullptr;
  if (!t.open_view(*window, WebViewBuilder("main", WebViewUrl{WebViewUrl::Kind::App, "index.html"})))
    return nullptr;
  return t.native_webview("main");
}

}  // namespace fw::component_tests
