// Custom URI-scheme requests: from WebKit's request object to the core's handler, and the
// core's response (given on any thread, at any time) back to WebKit on the UI thread.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "fw/backend.h"
#include "fw/protocol.h"

namespace fw::gtk {

// Reads the request (its body asynchronously when it has one) and calls `handler` on the
// UI thread. The request stays referenced until it is answered; an answer that never
// comes is turned into an error of the request when the responder is dropped.
void serve_scheme_request(WebKitURISchemeRequest* request, NativeSchemeHandler handler);

// Builds WebKit's response: status, headers in order, the content type from the
// Content-Type header, and the body (static bytes are not copied).
WebKitURISchemeResponse* make_scheme_response(UriSchemeResponse response);

// The label the core gave the web view, "" for a view the backend did not make.
std::string webview_label(WebKitWebView* view);
void set_webview_label(WebKitWebView* view, const std::string& label);

}  // namespace fw::gtk
