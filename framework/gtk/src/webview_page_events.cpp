/*
 * Forwards a view's load and title signals to the hooks in its state; commits go to
 * document_committed.
 */
#include "webview_page_events.h"

#include <string>
#include <utility>

#include "log.h"
#include "webview_document.h"
#include "webview_shared.h"

namespace fw::gtk {
namespace {

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  guarded("load-changed", [&] {
    auto s = lock(data);
    if (event == WEBKIT_LOAD_COMMITTED) {
      document_committed(*s, view);
    } else if (event == WEBKIT_LOAD_STARTED) {
      // For a navigation the page started, the view still shows the old URI here; the
      // decision just taken names the new one.
      std::string url = !s->decided_url.empty() ? s->decided_url : safe(webkit_web_view_get_uri(view));
      // Cleared so a later load that no decision named falls back to the view's URI.
      s->decided_url.clear();
      if (s->hooks.page_load) s->hooks.page_load(PageLoadEvent{PageLoadKind::Started, std::move(url)});
    } else if (event == WEBKIT_LOAD_FINISHED) {
      // A finished load releases the held scripts even when the parsed message never arrived; the
      // second call returns at once.
      s->release_held_scripts();
      if (s->hooks.page_load) {
        s->hooks.page_load(PageLoadEvent{PageLoadKind::Finished, safe(webkit_web_view_get_uri(view))});
      }
    }
  });
}

void on_title(WebKitWebView* view, GParamSpec*, gpointer data) {
  guarded("notify::title", [&] {
    auto s = lock(data);
    if (s->hooks.title_changed) s->hooks.title_changed(safe(webkit_web_view_get_title(view)));
  });
}

}  // namespace

void connect_page_events(WebKitWebView* view, ViewState* state) {
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), state);
  // Both handlers receive the same state pointer.
  g_signal_connect(view, "notify::title", G_CALLBACK(on_title), state);
}

}  // namespace fw::gtk
