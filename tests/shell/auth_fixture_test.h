// The pieces the navigation, sign-in and hand-off tests share: an application on the
// in-memory backend with the real opener component, a recording xdg-open on PATH, and the
// log records of one target.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "auth/sign_in.h"
#include "fw/app.h"
#include "fw/components/opener.h"
#include "fw/memory/memory_backend.h"
#include "fw/support/log.h"
#include "test_support/files.h"
#include "test_support/log_capture.h"
#include "test_support/memory_app.h"
#include "test_support/temp_dir.h"
#include "test_support/wait.h"

namespace kestrion::auth_testing {

using kestrion::test_support::eventually;
using kestrion::test_support::LogCapture;
using kestrion::test_support::read_text;
using kestrion::test_support::ScopedEnv;
using kestrion::test_support::TempDir;
using kestrion::test_support::write_text;

inline constexpr std::string_view AUTH_TARGET = "kestrion_desktop_lib::auth";
inline constexpr std::string_view NAV_TARGET = "kestrion_desktop_lib";

// An xdg-open first on PATH that writes the arguments of each run into a file of its own,
// so that the real opener component runs and the test sees what it was asked to open.
class FakeBrowser {
 public:
  FakeBrowser() {
    std::filesystem::create_directory(dir_.path() / "bin");
    std::filesystem::create_directory(calls_);
    const auto program = dir_.path() / "bin" / "xdg-open";
    write_text(program,
               "#!/bin/sh\n"
               "out='" +
                   calls_.string() +
                   "'/$$\n"
                   ": > \"$out.part\"\n"
                   "for a in \"$@\"; do printf '%s\\000' \"$a\" >> \"$out.part\"; done\n"
                   "mv \"$out.part\" \"$out\"\n");
    ::chmod(program.c_str(), 0755);
    const char* old = std::getenv("PATH");
    path_.emplace("PATH", (dir_.path() / "bin").string() + ":" + (old != nullptr ? old : "/usr/bin:/bin"));
  }

  // The first argument of each finished run, once `count` runs have finished (bounded
  // wait); fewer when they did not come.
  std::vector<std::string> urls(std::size_t count = 1) const {
    eventually([&] { return finished().size() >= count; });
    std::vector<std::string> out;
    for (const auto& file : finished()) {
      const std::string text = read_text(file);
      out.push_back(text.substr(0, text.find('\0')));
    }
    return out;
  }

 private:
  std::vector<std::filesystem::path> finished() const {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(calls_)) {
      if (entry.path().extension() != ".part") files.push_back(entry.path());
    }
    return files;
  }

  TempDir dir_;
  std::filesystem::path calls_ = dir_.path() / "calls";
  std::optional<ScopedEnv> path_;
};

// PATH without any xdg-open: every attempt to open fails at once, so that an attempt
// that must not happen shows as an error right away.
class NoBrowser {
 public:
  NoBrowser() : path_("PATH", dir_.path().string()) {}

 private:
  TempDir dir_;
  ScopedEnv path_;
};

struct ShellOptions {
  bool opener = true;         // register the opener component
  bool sign_in_state = true;  // manage SignInState
  bool main_window = true;    // a window "main" with the content web view "main"
  std::string page = "https://app.example/";
};

// An application on the in-memory backend, built and running (the test thread is its UI
// thread).
class TestShell : public test_support::MemoryApp {
 public:
  explicit TestShell(const ShellOptions& options = {}) {
    start(context(), [&](fw::Builder& builder) {
      if (options.opener) builder.plugin(fw::make_opener());
      if (options.sign_in_state) {
        sign_in_ = std::make_shared<auth::SignInState>();
        builder.manage(sign_in_);
      }
    });
    if (*this && options.main_window) add_view("main", options.page);
  }

  // A window and a web view of the same label, showing `url`.
  void add_view(const std::string& label, const std::string& url) {
    auto window = open_window(test_support::test_window_entry(label));
    ASSERT_TRUE(window);
    ASSERT_TRUE(
        open_view(*window, fw::WebViewBuilder(label, fw::WebViewUrl{fw::WebViewUrl::Kind::External, url})));
  }

  fw::memory::MemoryWebView* content() const { return native_webview("main"); }
  fw::memory::MemoryWindow* window() const { return native_window("main"); }
  const std::shared_ptr<auth::SignInState>& sign_in() const { return sign_in_; }

  std::optional<auth::PendingSignIn> pending() const {
    std::lock_guard lock(sign_in_->mutex);
    return sign_in_->pending;
  }
  void set_pending(std::string verifier, std::string state) {
    std::lock_guard lock(sign_in_->mutex);
    sign_in_->pending = auth::PendingSignIn{std::move(verifier), "challenge", std::move(state)};
  }
  // Scripts evaluated in the content web view.
  std::vector<std::string> evaluated() const {
    return content() ? content()->evaluated : std::vector<std::string>{};
  }

 private:
  static fw::AppContext context() {
    fw::AppContext context;
    context.config.product_name = "Kestrion";
    context.config.identifier = "localhost.desktop";
    return context;
  }

  std::shared_ptr<auth::SignInState> sign_in_;
};

// The event scripts the page receives, as the shell writes them.
inline std::string error_event(std::string_view message_json) {
  return "window.dispatchEvent(new CustomEvent('kestrion-native:credential-error',{detail:{\"message\":" +
         std::string(message_json) + "}}));";
}

}  // namespace kestrion::auth_testing
