// The page's events for the core: loads started and finished, commits, and title changes.
#pragma once

#include <webkit2/webkit2.h>

#include "webview_state.h"

namespace fw::gtk {

// Connects the view's load-changed and title signals to `state`.
void connect_page_events(WebKitWebView* view, ViewState* state);

}  // namespace fw::gtk
