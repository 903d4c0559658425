// The document a view shows: the identity each commit binds, the document-start scripts in
// the view's content manager, and the scripts held until the first document has been parsed.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "webview_state.h"

namespace fw::gtk {

// A content manager with `scripts` (top frame, at document start, in order) behind the next
// document's identity, and the bridge and document-parsed handlers registered.
WebKitUserContentManager* make_content_manager(ViewState& s, const std::vector<std::string>& scripts);

// Releases the held scripts once the first document has been parsed.
void connect_document_parsed(WebKitUserContentManager* ucm, ViewState* state);

// Records the document just committed and hands it what the core has for it.
void document_committed(ViewState& s, WebKitWebView* view);

}  // namespace fw::gtk
