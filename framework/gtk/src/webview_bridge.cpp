/*
 * Routes each page message sent to the bridge handler, together with its reply object, to the
 * view's bridge_message hook.
 */
#include "webview_bridge.h"

#include <string>

#include "bridge_message.h"
#include "log.h"
#include "webview_shared.h"

namespace fw::gtk {
namespace {

gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  guarded("bridge message", [&] {
    auto s = lock(data);
    deliver_bridge_message(value, reply, s->hooks.bridge_message);
  });
  // TRUE tells WebKit the message is taken here and the reply will be answered through `reply`,
  // possibly later.
  return TRUE;
}

}  // namespace

void connect_bridge_handler(WebKitUserContentManager* ucm, ViewState* state) {
  std::string detailed = "script-message-with-reply-received::" + std::string(BRIDGE_HANDLER);
  g_signal_connect(ucm, detailed.c_str(), G_CALLBACK(on_bridge_message), state);
}

}  // namespace fw::gtk
