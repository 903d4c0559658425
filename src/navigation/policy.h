// The content web view's navigation, new-window and download handlers.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "fw/app.h"
#include "fw/webview.h"
#include "weburl/url.h"

namespace kestrion::navigation {

// Set when a handler sent a URL to the system browser; the window-event handler swaps it
// back on focus and then tells the page the user came back.
using ExternalOpenFlag = std::shared_ptr<std::atomic<bool>>;
inline ExternalOpenFlag make_external_open_flag() {
  return std::make_shared<std::atomic<bool>>(false);
}

// Main-frame openings in the system browser that no user gesture asked for: at most one a
// second, so that a page cannot flood the desktop with browser tabs or mail windows.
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

// The browser sign-in, which lives in the module above this one: setup passes
// auth::sign_in_starter. Starts the sign-in and answers true when `url` is a sign-in page;
// answers false and does nothing otherwise.
using SignInStarter = std::function<bool(const weburl::Url& url, bool user_gesture)>;

// What the navigation and new-window handlers each capture.
struct PolicyContext {
  SignInStarter start_sign_in;  // empty: no URL is a sign-in
  fw::AppHandle opener_app;     // reaches the opener component
  ExternalOpenFlag external_open;
  bool allow_loopback = false;
  std::shared_ptr<GesturelessOpens> gestureless_opens = std::make_shared<GesturelessOpens>();
};

// `request.main_frame` false means the frame is not known (yet): the answer is whether the
// navigation may start in whatever frame it is; nothing is opened and no sign-in starts.
// The engine asks again with `main_frame` true once the top-level document is the one
// navigating. Sub-frames load http(s) pages as a browser would and nothing else.
bool navigation_policy(const PolicyContext& context, const fw::NavigationRequest& request);
// The top-level document's navigation after a user gesture.
bool navigation_policy(const PolicyContext& context, const weburl::Url& url);
fw::NewWindowResponse new_window_policy(const PolicyContext& context, const weburl::Url& url,
                                        const fw::NewWindowFeatures& features);
// Downloads only from the main frame of an in-app page, or asked for by a user gesture.
bool allow_download(const fw::WebView& webview, fw::DownloadEvent& event);

}  // namespace kestrion::navigation
