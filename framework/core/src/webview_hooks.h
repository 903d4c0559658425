// The core's side of a native web view: decisions and page events go to the user's
// handlers, bridge messages to the invoke dispatch.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app_core.h"

namespace fw::detail {

NativeWebViewHooks make_webview_hooks(std::weak_ptr<AppCore> core,
                                      const std::shared_ptr<WebViewRecord>& record);

// One message from the page-side bridge of `record`'s web view; answers through `reply`
// exactly once, whatever happens.
void handle_bridge_message(const std::shared_ptr<AppCore>& core, const std::shared_ptr<WebViewRecord>& record,
                           std::string body, std::function<void(bool, std::string)> reply);

}  // namespace fw::detail
