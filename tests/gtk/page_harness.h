// Runs one local page in the real engine the way the shell shows it, and lets a test drive
// it step by step: the page comes from the shell's own scheme handler (or the asset
// protocol, with the policy), the invoke bridge is a stub that records every call, the
// window has the size asked for, and pointer and key events reach the web view through
// GTK as the window system would deliver them.
#pragma once

#include <gdk/gdk.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backend_fixture.h"
#include "fw/support/json.h"

namespace fw::gtk::testing {

struct RecordedInvoke {
  std::string cmd;
  Json args;
};

struct PageOptions {
  std::string url;  // first page
  int width = 800;  // window and web view, logical pixels
  int height = 600;
  bool reduced_motion = false;                 // GTK's enable-animations off
  bool bridge = true;                          // false: no invoke bridge object at all
  std::vector<std::string> scripts;            // document-start scripts after the bridge stub
  std::map<std::string, std::string> answers;  // command -> JSON answer; "!text" rejects
  std::vector<std::string> allowed_origins;    // besides the first page's, "scheme://host:port/"
};

class PageTest : public BackendTest {
 public:
  void SetUp() override;
  void TearDown() override;

  // kestrion-chrome: the title-bar page and the update details page, as the shell serves them.
  void serve_chrome_scheme();
  // app: the compiled-in asset table under the shell's content-security policy.
  void serve_start_page();

  // Loads the page, waits for its load to finish, runs `steps`, then ends the loop.
  void with_page(const PageOptions& options, const std::function<void()>& steps);

  // The value of a JavaScript expression in the page, as JSON (null when it throws).
  Json query(const std::string& expression);
  // Runs statements in the page and waits until they have run.
  void exec(const std::string& statements);
  // Lets the engine run for `ms` (paint, transitions, posted tasks).
  void settle(int ms = 50);
  // Iterates the loop until `done` answers true or `ms` pass; answers the last `done()`.
  bool wait_for(const std::function<bool()>& done, int ms = 3000);

  // Invokes recorded by the stub since the page loaded (or since the last take).
  std::vector<RecordedInvoke> take_invokes();
  std::vector<std::string> take_commands();
  int finished_loads() const { return finished_loads_; }
  // Navigations the engine asked about (every frame) and new windows it asked for.
  std::vector<std::string> take_navigations() { return std::exchange(navigations_, {}); }
  std::vector<std::string> take_new_windows() { return std::exchange(new_windows_, {}); }

  // The centre of the first element matching `selector`, in web-view pixels.
  std::pair<double, double> centre_of(const std::string& selector);
  // Pointer: press and release of `button` (1 primary, 3 secondary, 8/9 side buttons).
  void press(double x, double y, unsigned button = 1, GdkModifierType state = GdkModifierType(0),
             GdkEventType type = GDK_BUTTON_PRESS);
  void release(double x, double y, unsigned button = 1, GdkModifierType state = GdkModifierType(0));
  void click(double x, double y, unsigned button = 1, GdkModifierType state = GdkModifierType(0));
  void click(const std::string& selector, unsigned button = 1, GdkModifierType state = GdkModifierType(0));
  void move_to(double x, double y);
  // Keyboard: press and release of `keyval` with the modifiers held.
  void key(guint keyval, GdkModifierType state = GdkModifierType(0));
  // Reduced motion asked for or not, as the system setting changes while the page runs.
  void set_reduced_motion(bool reduced);
  // Loads the page again, with the stub answering from `answers` from now on.
  void reload(std::map<std::string, std::string> answers);
  // Resizes the window and the web view.
  void resize(int width, int height);

  std::unique_ptr<NativeWindow> window;
  std::unique_ptr<NativeWebView> view;

 private:
  void set_animations(bool enabled);
  int inputs_seen();
  void await_input(int before);
  void on_message(const std::string& body, std::function<void(bool, std::string)> reply);
  void post_button(GdkEventType type, double x, double y, unsigned button, GdkModifierType state);

  std::map<std::string, std::string> answers_;
  std::vector<RecordedInvoke> invokes_;
  std::map<int, Json> probes_;
  std::vector<std::string> navigations_;
  std::vector<std::string> new_windows_;
  int next_probe_ = 0;
  int finished_loads_ = 0;
  bool enable_animations_before_ = true;
  bool changed_animations_ = false;
  bool used_ = false;
};

}  // namespace fw::gtk::testing
