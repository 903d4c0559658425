// The zoom keys of a view (Ctrl with plus, minus or 0), when its config enables them.
#pragma once

#include <webkit2/webkit2.h>

#include "webview_state.h"

namespace fw::gtk {

void connect_zoom_keys(WebKitWebView* view, ViewState* state);

}  // namespace fw::gtk
