// Shared pieces of the backend tests: a backend whose loop always ends (a hard limit),
// pages served from the asset scheme, and specs for child web views.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "fw/backend.h"
#include "fw/gtk/gtk_backend.h"
#include "gtk_webview.h"
#include "gtk_window.h"
#include "test_display.h"

namespace fw::gtk::testing {

// Exit code that run() returns when its time limit ends the loop, so a test comparing run's result
// with 0 can tell a hang from a normal quit.
inline constexpr int TIMED_OUT = 124;

class BackendTest : public ::testing::Test {
 public:
  // The reference dynamic_cast throws std::bad_cast for a window that is not a GtkNativeWindow,
  // rather than yielding a wrong pointer.
  static WindowState& state_of(NativeWindow& window) {
    return *dynamic_cast<GtkNativeWindow&>(window).state();
  }
  // static_cast does no checking: the platform handle is taken to be a WebKitWebView.
  static WebKitWebView* view_of(NativeWebView& view) {
    return static_cast<WebKitWebView*>(view.platform()->native_handle());
  }

 protected:
  void SetUp() override {
    auto& display = TestDisplay::instance();
    // GTEST_SKIP returns from SetUp, so backend stays null and the test body does not run.
    if (!display.available()) GTEST_SKIP() << "no display: " << display.failure();
    backend = make_backend();
    DesktopConfig config;
    config.product_name = "Kestrion";
    config.identifier = "example.test.desktop";
    PackageDetails package;
    package.name = "Kestrion";
    package.version = SemVer{1, 1, 0, {}, {}};
    // Application info is set once per test, right after the backend is made and before
    // serve_pages or run use it.
    backend->set_application_info(config, package);
  }

  // Serves `pages` (path -> HTML) under app://localhost/, with `extra` consulted first.
  void serve_pages(std::map<std::string, std::string> pages,
                   std::function<bool(const UriSchemeRequest&, UriSchemeResponder&)> extra = {}) {
    // The pages are moved into a shared_ptr so that the handler lambda, copied into the backend,
    // keeps them alive after this function returns.
    auto shared = std::make_shared<std::map<std::string, std::string>>(std::move(pages));
    ASSERT_TRUE(
        backend
            ->register_uri_scheme(
                "app",
                [shared, extra](const std::string&, UriSchemeRequest request, UriSchemeResponder responder) {
                  // The extra handler sees each request first; returning true means it has
                  // answered, and the page map is skipped.
                  if (extra && extra(request, responder)) return;
                  std::string path = request.uri.substr(request.uri.find("/", 6));
                  auto q = path.find('?');
                  // The query is cut off, so "/main?x=1" is looked up as "/main".
                  if (q != std::string::npos) path.resize(q);
                  auto it = shared->find(path);
                  // A path not in the map is answered with a plain-text 404 rather than left
                  // unanswered.
                  if (it == shared->end()) {
                    responder.respond(
                        UriSchemeResponse::from_owned(404, {{"Content-Type", "text/plain"}}, "not found"));
                    return;
                  }
                  responder.respond(UriSchemeResponse::from_owned(
                      200, {{"Content-Type", "text/html; charset=utf-8"}}, it->second));
                })
            .has_value());
  }

  // Runs the loop; it ends by quit() or, at the latest, after `limit_seconds` with
  // TIMED_OUT.
  int run(std::function<void()> ready, guint limit_seconds = 60) {
    struct Limit {
      Backend* backend;
      bool fired = false;
    } limit{backend.get()};
    // The timer's data points at the stack-local limit, which is why the source must be gone
    // before this function returns.
    guint id = g_timeout_add_seconds(
        limit_seconds,
        [](gpointer p) -> gboolean {
          auto* l = static_cast<Limit*>(p);
          l->fired = true;
          l->backend->quit(TIMED_OUT);
          return G_SOURCE_REMOVE;
        },
        &limit);
    int code = backend->run(std::move(ready));
    // A timer that fired already removed itself by returning G_SOURCE_REMOVE, and removing its id
    // a second time would make GLib warn; otherwise it is removed here so it cannot fire later
    // with a pointer into a dead frame.
    if (!limit.fired) g_source_remove(id);
    return code;
  }

  // The window most tests use: 800x600 by default, at least 400x300, centred, with an overlay
  // title bar and a hidden title.
  static WindowEntry entry(double width = 800, double height = 600) {
    WindowEntry e;
    e.label = "main";
    e.title = "Kestrion";
    e.width = width;
    e.height = height;
    e.min_width = 400;
    e.min_height = 300;
    e.center = true;
    e.title_bar_style = TitleBarStyle::Overlay;
    e.hidden_title = true;
    return e;
  }

  // Spec for a child web view that starts unfocused and loads `url` exactly as given.
  static NativeWebViewSpec spec(const std::string& label, const std::string& url) {
    NativeWebViewSpec s;
    s.config.label = label;
    s.config.focused = false;
    s.resolved_url = url;
    return s;
  }

  // Calls `check` every `interval_ms` until it answers true (then `then`), at most `tries`
  // times (then `then` all the same: the test's own expectations report the failure).
  static void poll(std::function<bool()> check, std::function<void()> then, int tries = 1000,
                   guint interval_ms = 20) {
    struct Poll {
      std::function<bool()> check;
      std::function<void()> then;
      int left;
    };
    // The state lives on the heap because the timeout outlives this call; the destroy notify given
    // to g_timeout_add_full deletes it once the source is removed.
    auto* p = new Poll{std::move(check), std::move(then), tries};
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, interval_ms,
        [](gpointer data) -> gboolean {
          auto* p = static_cast<Poll*>(data);
          // check runs before the count goes down. With tries = 3 and a check that stays false,
          // ticks 1 and 2 continue and tick 3 calls then; a check that is true on the first tick
          // calls then at once.
          if (p->check() || --p->left <= 0) {
            p->then();
            return G_SOURCE_REMOVE;
          }
          return G_SOURCE_CONTINUE;
        },
        p, [](gpointer data) { delete static_cast<Poll*>(data); });
  }

  // Created in SetUp; null when the test was skipped for want of a display.
  std::unique_ptr<Backend> backend;
};

}  // namespace fw::gtk::testing
