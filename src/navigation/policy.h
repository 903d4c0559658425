// The content web view's navigation, new-window and download handlers.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "fw/app.h"
#include "fw/webview.h"
#include "navigation/launch_gate.h"
#include "weburl/url.h"

namespace kestrion::navigation {

// Set when a handler sent a URL to the system browser; the window-event handler swaps it
// back on focus and then tells the page the user came back.
using ExternalOpenFlag = std::shared_ptr<std::atomic<bool>>;
inline ExternalOpenFlag make_external_open_flag() {
  return std::make_shared<std::atomic<bool>>(false);
}

// The browser sign-in, which lives in the module above this one: setup passes
// auth::sign_in_starter. `is_sign_in` tells a sign-in page; `start` starts the sign-in
// (`user_gesture`: a click or key press asked for it).
struct SignInStarter {
  std::function<bool(const weburl::Url& url)> is_sign_in;
  std::function<void(bool user_gesture)> start;
  explicit operator bool() const { return is_sign_in && start; }
};

// What the navigation and new-window handlers each capture.
struct PolicyContext {
  SignInStarter start_sign_in;  // empty: no URL is a sign-in
  fw::AppHandle opener_app;     // reaches the opener component
  ExternalOpenFlag external_open;
  bool allow_loopback = false;
  // Shared by both handlers and the opener command of the view's pages.
  std::shared_ptr<LaunchGate> launches = std::make_shared<LaunchGate>();
};

// Decided once, before the navigation's request leaves, in whichever frame it is: product
// and partner pages load; a sign-in page starts the browser sign-in and an External URL
// goes to the system browser (both under the launch rules), never loading; anything else is
// refused. A redirect step counts as asked for without a gesture: the server chose it.
bool navigation_policy(const PolicyContext& context, const fw::NavigationRequest& request);
// A navigation after a user gesture.
bool navigation_policy(const PolicyContext& context, const weburl::Url& url);
fw::NewWindowResponse new_window_policy(const PolicyContext& context, const weburl::Url& url,
                                        const fw::NewWindowFeatures& features);
// Downloads only from the main frame of an in-app page, or asked for by a user gesture.
bool allow_download(const fw::WebView& webview, fw::DownloadEvent& event);

}  // namespace kestrion::navigation
