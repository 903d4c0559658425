// Pointer presses in a view: the mouse's side buttons go back and forward, and the window
// sees every other press first (moves and resizes start from them).
#pragma once

#include <webkit2/webkit2.h>

#include "webview_state.h"

namespace fw::gtk {

void connect_pointer_signals(WebKitWebView* view, ViewState* state);

}  // namespace fw::gtk
