/*
 * Builds the callbacks a native web view calls into the core: navigation and new-window decisions,
 * page-load, title and download events, document commit and identity, and bridge messages. Each
 * callback captures only weak references to the core and the web view record and locks both on
 * every call. It does nothing once either is gone or the record's alive flag is cleared. Every
 * body runs inside guarded, and each decision starts from false, so an exception or a vanished
 * view yields a refusal. Document identity is a two-step handshake: next_document_identity issues
 * an id at document start, and document_committed consumes it.
 */
#include "webview_hooks.h"

#include <utility>

#include "fw/bridge.h"
#include "fw/invoke.h"
#include "fw/support/base64.h"
#include "fw/support/crypto.h"
#include "fw/webview.h"

namespace fw::detail {
namespace {

// Strong references held for the duration of one callback. It tests true only when both pointers
// locked and the record's alive flag is still set.
struct Live {
  std::shared_ptr<AppCore> core;
  std::shared_ptr<WebViewRecord> record;
  explicit operator bool() const { return core && record && record->alive.load(); }
};

Live lock(const std::weak_ptr<AppCore>& core, const std::weak_ptr<WebViewRecord>& record) {
  return {core.lock(), record.lock()};
}

// Unguessable, and new for every document: a page cannot name another document's id.
constexpr std::size_t DOCUMENT_ID_BYTES = 18;

// 18 random bytes encode to exactly 24 base64url characters with no padding, since 18 is a
// multiple of 3.
std::string new_document_id() {
  return base64url_encode(random_bytes(DOCUMENT_ID_BYTES));
}

}  // namespace

NativeWebViewHooks make_webview_hooks(std::weak_ptr<AppCore> core,
                                      const std::shared_ptr<WebViewRecord>& record) {
  // Only a weak reference is captured, so the hooks never keep the record alive by themselves.
  std::weak_ptr<WebViewRecord> weak_record = record;
  NativeWebViewHooks hooks;

  hooks.decide_navigation = [core, weak_record](const NativeWebViewHooks::Navigation& navigation) noexcept {
    // Refuse by default: a dead view, an unparsable URL or an exception caught by guarded all
    // leave allow false.
    bool allow = false;
    guarded("navigation decision", [&] {
      auto live = lock(core, weak_record);
      if (!live) return;
      auto parsed = weburl::Url::parse(navigation.url);
      if (!parsed) {
        log::warn(LOG_TARGET, "navigation to an unparsable URL refused in web view {}", live.record->label);
        return;
      }
      // The local copy keeps the std::function alive for the whole call, even if the record's
      // member is replaced or cleared while it runs.
      auto handler = live.record->on_navigation;  // the handler may close the view
      // With no handler, every parsable URL is allowed; a handler returning false refuses it.
      allow = handler ? handler(NavigationRequest{std::move(*parsed), navigation.user_gesture,
                                                  navigation.is_redirect, navigation.committed_url})
                      : true;
    });
    return allow;
  };

  hooks.decide_new_window = [core, weak_record](const std::string& url,
                                                const NewWindowFeatures& features) noexcept {
    bool allow = false;
    guarded("new-window decision", [&] {
      auto live = lock(core, weak_record);
      if (!live) return;
      auto parsed = weburl::Url::parse(url);
      if (!parsed) {
        log::warn(LOG_TARGET, "new window for an unparsable URL refused in web view {}", live.record->label);
        return;
      }
      auto handler = live.record->on_new_window;
      // Unlike navigation, a new window needs an explicit Allow from a handler; with no handler it
      // is refused.
      allow = handler && handler(*parsed, features) == NewWindowResponse::Allow;
    });
    return allow;
  };

  hooks.page_load = [core, weak_record](const PageLoadEvent& event) noexcept {
    guarded("page-load handler", [&] {
      auto live = lock(core, weak_record);
      if (!live) return;
      auto handler = live.record->on_page_load;
      if (handler) handler(WebView(live.record, live.core), event);
    });
  };

  hooks.title_changed = [core, weak_record](const std::string& title) noexcept {
    guarded("title handler", [&] {
      auto live = lock(core, weak_record);
      if (!live) return;
      auto handler = live.record->on_document_title_changed;
      if (handler) handler(WebView(live.record, live.core), title);
    });
  };

  hooks.download = [core, weak_record](DownloadEvent& event) noexcept {
    bool allow = false;
    guarded("download handler", [&] {
      auto live = lock(core, weak_record);
      if (!live) return;
      auto handler = live.record->on_download;
      // With no handler, the download is allowed. The handler gets the event by non-const
      // reference, so it may alter it.
      allow = handler ? handler(WebView(live.record, live.core), event) : true;
    });
    return allow;
  };

  hooks.document_committed = [core, weak_record](const CommittedDocument& document) noexcept {
    DocumentIdentity identity;
    guarded("document commit", [&] {
      auto live = lock(core, weak_record);
      if (!live) return;
      WebViewRecord& record = *live.record;
      // Components are told only when the generation changes. A repeated commit with the same
      // generation skips them but still resets the identity below.
      const bool another_document = record.document_generation != document.generation;
      record.document_generation = document.generation;
      if (another_document) {
        const WebView view(live.record, live.core);
        for (Component* c : live.core->component_list())
          guarded("component document commit", [&] { c->document_committed(view); });
      }
      // Cleared first, so every early return below leaves the record with no identity rather than
      // the previous document's.
      record.document_id.clear();
      record.document_origin.clear();
      // The identity given at document start serves this commit or none: a document
      // that got it but did not commit now can never speak with it.
      std::string given = std::exchange(record.next_document_id, {});
      auto url = weburl::Url::parse(document.url);
      auto origin = url ? document_origin(*url) : std::nullopt;
      if (!origin) return;  // about: and data: documents get no identity, so no answers
      // An id handed out at document start is reused so that it matches what that document already
      // received. Without one, a fresh id is minted here.
      record.document_id = given.empty() ? new_document_id() : std::move(given);
      record.document_origin = *origin;
      // Handed over again at commit, for a document that did not start with it (one
      // restored from the back/forward cache).
      identity = {record.document_id, document_identity_script(record.document_id, *origin)};
    });
    return identity;
  };

  hooks.next_document_identity = [core, weak_record]() noexcept {
    DocumentIdentity identity;
    guarded("next document identity", [&] {
      auto live = lock(core, weak_record);
      if (!live) return;
      // Overwrites any earlier unclaimed id, so only the most recently started document can take
      // it over at commit.
      live.record->next_document_id = new_document_id();
      identity = {live.record->next_document_id,
                  next_document_identity_script(live.record->next_document_id)};
    });
    return identity;
  };

  hooks.bridge_message = [core, weak_record](std::string body,
                                             std::function<void(bool, std::string)> reply) noexcept {
    guarded("bridge message", [&] {
      auto live = lock(core, weak_record);
      if (!live) {
        // Even with the view gone, the reply must be answered exactly once, so it is rejected here
        // rather than dropped.
        InvokeResponder(std::move(reply)).reject("the web view is gone");
        return;
      }
      handle_bridge_message(live.core, live.record, std::move(body), std::move(reply));
    });
  };
  return hooks;
}

}  // namespace fw::detail
