// The page-side bridge: messages posted to the reply-capable script message handler,
// answered once, from any thread.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace fw::gtk {

using BridgeHook =
    std::function<void(std::string body, std::function<void(bool ok, std::string json_text)> reply)>;

// The message body as text: a string as it is, anything else as JSON ("" for undefined).
std::string message_body(JSCValue* value);

// Hands the message to `hook` with a reply function that may be called from any thread.
// The reply object stays referenced until it is answered; a reply function dropped
// without an answer rejects the page's promise.
void deliver_bridge_message(JSCValue* value, WebKitScriptMessageReply* reply, const BridgeHook& hook);

}  // namespace fw::gtk
