/*
 * Wraps the asset server and the application's URI scheme handlers as the native callbacks the
 * backend calls for each request. Each callback holds only a weak reference to the core, so a
 * request arriving after the core is gone returns without answering. Exceptions are logged under
 * "fw" instead of reaching the backend.
 */
#include "asset_handler.h"

#include <utility>

#include "fw/asset_protocol.h"

namespace fw::detail {

NativeSchemeHandler make_asset_handler(const std::shared_ptr<AppCore>& core) {
  return [weak = std::weak_ptr(core)](const std::string&, UriSchemeRequest request,
                                      UriSchemeResponder responder) {
    auto c = weak.lock();
    if (!c) return;  // the responder's release answers 500
    guarded("asset protocol", [&] {
      responder.respond(serve_asset(c->context.assets, c->context.config.security.csp, request.uri));
    });
  };
}

NativeSchemeHandler make_scheme_handler(const std::shared_ptr<AppCore>& core, UriSchemeHandler handler) {
  auto shared = std::make_shared<UriSchemeHandler>(std::move(handler));
  core->scheme_handlers.push_back(shared);  // emptied at shutdown: it may hold handles
  return [weak = std::weak_ptr(core), shared](const std::string& webview_label, UriSchemeRequest request,
                                              UriSchemeResponder responder) {
    auto c = weak.lock();
    // A handler that tests false is skipped the same way, leaving the answer to the responder's
    // release.
    if (!c || !*shared) return;
    AppHandle app(c);
    const UriSchemeContext context{app, webview_label};
    guarded("URI scheme handler", [&] { (*shared)(context, std::move(request), std::move(responder)); });
  };
}

}  // namespace fw::detail
