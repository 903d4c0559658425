// The bridge's message handler of a view: each page message goes to the core's hook with a
// reply it may answer from any thread.
#pragma once

#include <webkit2/webkit2.h>

#include "webview_state.h"

namespace fw::gtk {

// Connects the content manager's bridge handler (registered by make_content_manager) to `state`.
void connect_bridge_handler(WebKitUserContentManager* ucm, ViewState* state);

}  // namespace fw::gtk
