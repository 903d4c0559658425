// One web view's state, which its facade and the signal handlers of its parts share.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fw/backend.h"

namespace fw::gtk {

// State shared by the native view object (owned by the core) and the widget's signal
// handlers. `view` is null once the widget is gone.
struct ViewState : std::enable_shared_from_this<ViewState> {
  WebKitWebView* view = nullptr;
  GtkLayout* layout = nullptr;
  std::string label;
  NativeWebViewHooks hooks;
  bool zoom_hotkeys = false;
  std::string decided_url;  // the last navigation allowed since the last load started
  // Navigations the policy let through, with their user-gesture fact, for the download
  // that one of them may become. Bounded: most are never asked about.
  struct AllowedNavigation {
    std::string url;
    bool user_gesture = false;
  };
  static constexpr std::size_t MAX_REMEMBERED = 64;
  std::deque<AllowedNavigation> allowed;
  // Navigations the policy refused or sent away: a load of one that still fails shows no
  // engine error page.
  std::deque<std::string> refused;
  // Responses turned into downloads, with what was known of their navigation.
  struct DownloadFacts {
    std::string url;
    bool main_frame = false;
    bool user_gesture = false;
  };
  std::deque<DownloadFacts> downloads;
  std::optional<DownloadFacts> take_download(const std::string& url);
  void remember_allowed(AllowedNavigation navigation);
  std::optional<AllowedNavigation> take_allowed(const std::string& url);
  void remember_refused(std::string url);
  bool was_refused(const std::string& url) const;
  // The main frame's committed document, recorded at each commit (the view's URI already
  // names a load in progress before that).
  CommittedDocument committed;
  Bounds bounds;
  // Set when a new-window decision was allowed, so the `create` that follows does not
  // ask a second time.
  std::string allowed_new_window;
  // Scripts asked for before the first page was parsed: until then the engine holds only
  // its initial empty document, where a page's hooks do not exist yet. They run, in order,
  // as soon as the first document has been parsed (its own scripts have run), or once its
  // load has finished or failed, whichever comes first.
  bool scripts_released = false;
  std::vector<std::string> held_scripts;
  void release_held_scripts();
  // The view's document-start scripts, in their order, behind the one that gives the next
  // document its identity; that one is replaced after each commit, which means putting
  // them all in again so that it stays first.
  using UserScript = std::shared_ptr<WebKitUserScript>;
  std::vector<UserScript> page_scripts;
  UserScript next_identity;
  void install_next_identity();
  // Pointer presses inside the view (window moves start from them).
  std::function<bool(const GdkEventButton&)> on_press;  // true: taken (a resize began)

  static ViewState* of(WebKitWebView* view);  // nullptr for a view the backend did not make
};

}  // namespace fw::gtk
