// The engine settings a new view starts with, and its background.
#pragma once

#include <webkit2/webkit2.h>

#include "fw/webview.h"

namespace fw::gtk {

// A new settings object (the caller owns it): user agent, scripts on or off, and no
// back/forward swipe until the page asks for it.
WebKitSettings* make_settings(const WebViewConfig& config);

// The application's background behind the page, or none for a transparent view.
void set_background(WebKitWebView* view, const WebViewConfig& config);

}  // namespace fw::gtk
