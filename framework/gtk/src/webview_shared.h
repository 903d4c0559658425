// What the web view's parts share: text from the engine, which may be null, and the view's
// state held for the length of a hook.
#pragma once

#include <glib.h>

#include <memory>
#include <string>

#include "webview_state.h"

namespace fw::gtk {

inline std::string safe(const char* text) {
  return text != nullptr ? text : "";
}

// Keeps the state alive while a hook runs: the core may close the view from inside it.
inline std::shared_ptr<ViewState> lock(gpointer data) {
  return static_cast<ViewState*>(data)->shared_from_this();
}

}  // namespace fw::gtk
