/*
 * Connects WebKit's reply-capable script messages to a hook that may answer from any thread.
 * deliver_bridge_message wraps the reply and the JavaScript context in a PendingReply owned by a
 * shared_ptr. It hands the message text and a reply function to the hook. Each reply call is moved
 * onto the UI thread, where answer sends the value or the error. The PendingReply destructor
 * rejects any reply never answered, so the page's promise always settles.
 */
#include "bridge_message.h"

#include <memory>
#include <utility>

#include "log.h"
#include "ui_thread.h"

namespace fw::gtk {
namespace {

struct PendingReply {
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  // Whatever way the last reference goes, the page gets "no reply" if nothing was sent. The
  // destructor also drops the references taken in the constructor.
  ~PendingReply() {
    if (!answered) webkit_script_message_reply_return_error_message(reply, "no reply");
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  WebKitScriptMessageReply* reply;
  JSCContext* context;
  bool answered = false;
};

void answer(PendingReply& pending, bool ok, const std::string& json_text) {
  // The flag makes repeated reply calls harmless; only the first reaches the page.
  if (pending.answered) return;
  pending.answered = true;
  if (!ok) {
    webkit_script_message_reply_return_error_message(pending.reply, json_text.c_str());
    return;
  }
  // The text is parsed as JSON in the page's own context. A parse failure leaves an exception
  // there, which is cleared so it cannot affect later calls, and the page gets "invalid reply".
  JSCValue* value = jsc_value_new_from_json(pending.context, json_text.c_str());
  if (JSCException* exception = jsc_context_get_exception(pending.context)) {
    log_warn("bridge reply is not JSON", jsc_exception_get_message(exception));
    jsc_context_clear_exception(pending.context);
    if (value != nullptr) g_object_unref(value);
    webkit_script_message_reply_return_error_message(pending.reply, "invalid reply");
    return;
  }
  if (value == nullptr) {
    webkit_script_message_reply_return_error_message(pending.reply, "invalid reply");
    return;
  }
  webkit_script_message_reply_return_value(pending.reply, value);
  g_object_unref(value);
}

}  // namespace

std::string message_body(JSCValue* value) {
  if (value == nullptr || jsc_value_is_undefined(value)) return {};
  // Strings pass through as they are, so hi stays hi rather than becoming "hi" with quotes, as
  // JSON would give.
  char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
  std::string body = text != nullptr ? text : "";
  g_free(text);
  return body;
}

void deliver_bridge_message(JSCValue* value, WebKitScriptMessageReply* reply, const BridgeHook& hook) {
  // Released on the UI thread only, whichever thread drops the last reference.
  std::shared_ptr<PendingReply> pending(new PendingReply(reply, jsc_value_get_context(value)),
                                        [](PendingReply* p) {
                                          if (is_ui_thread()) {
                                            delete p;
                                          } else {
                                            run_on_ui([p] { delete p; });
                                          }
                                        });
  std::string body = message_body(value);
  if (!hook) return;  // nobody listens: the pending reply rejects when released
  hook(std::move(body), [pending](bool ok, std::string json_text) {
    // Answering moves to the UI thread, and the lambda's copy of pending keeps the PendingReply
    // alive until then.
    run_on_ui([pending, ok, json_text = std::move(json_text)] { answer(*pending, ok, json_text); });
  });
}

}  // namespace fw::gtk
