// One rule for every launch a page of the content web view can cause (the system browser,
// a mail or phone program, a sign-in start), whichever way it asks: its navigations, its
// new windows, and the opener command it invokes.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string_view>

namespace kestrion::navigation {

// Launches that no user gesture asked for: at most one a second, so that a page cannot
// flood the desktop with browser tabs or mail windows.
class GesturelessOpens {
 public:
  static constexpr std::chrono::milliseconds INTERVAL{1000};
  struct Verdict {
    bool admitted;
    bool first_refusal;  // the first refusal since the last admitted opening
  };
  Verdict admit(std::chrono::steady_clock::time_point now);

 private:
  std::mutex mutex_;
  std::optional<std::chrono::steady_clock::time_point> last_;
  bool refusing_ = false;
};

// With a user gesture a launch goes ahead. Without one, none while the view's committed
// document is not the product's own (a partner page, and every frame inside it), and at
// most one a second for the whole window. The engine does not say which frame asks, so a
// frame of a product page counts as that page. A refusal is logged at Warn, once a burst.
class LaunchGate {
 public:
  bool admit(std::string_view url, bool user_gesture, std::string_view committed_url,
             std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

 private:
  GesturelessOpens opens_;
  std::mutex mutex_;
  bool outside_refused_ = false;  // a refusal for a page not the product's since the last launch
};

}  // namespace kestrion::navigation
