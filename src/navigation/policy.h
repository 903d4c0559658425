// The content web view's navigation, new-window and download handlers.
#pragma once

#include <atomic>
#include <memory>

#include "fw/app.h"
#include "fw/webview.h"
#include "weburl/url.h"

namespace kestrion::navigation {

// Set when a handler sent a URL to the system browser; the window-event handler swaps it
// back on focus and then tells the page the user came back.
using ExternalOpenFlag = std::shared_ptr<std::atomic<bool>>;
inline ExternalOpenFlag make_external_open_flag() { return std::make_shared<std::atomic<bool>>(false); }

// What the navigation and new-window handlers each capture.
struct PolicyContext {
  fw::AppHandle sign_in_app;  // starts the browser sign-in
  fw::AppHandle opener_app;   // reaches the opener component
  ExternalOpenFlag external_open;
  bool allow_loopback = false;
};

bool navigation_policy(const PolicyContext& context, const weburl::Url& url);
fw::NewWindowResponse new_window_policy(const PolicyContext& context, const weburl::Url& url,
                                        const fw::NewWindowFeatures& features);
bool allow_download(const fw::WebView& webview, fw::DownloadEvent& event);

}  // namespace kestrion::navigation
