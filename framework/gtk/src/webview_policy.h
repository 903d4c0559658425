// The policy decisions of a web view: navigations (every frame, every redirect step), new
// windows and responses, and the load failures of what the policy refused.
#pragma once

#include <webkit2/webkit2.h>

#include "webview_state.h"

namespace fw::gtk {

// Connects the view's decide-policy, create and load-failed signals to `state`.
void connect_policy_signals(WebKitWebView* view, ViewState* state);

}  // namespace fw::gtk
