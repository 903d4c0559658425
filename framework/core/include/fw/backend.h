// What a toolkit backend provides to the core. The GTK backend drives real windows with
// WebKitGTK; the in-memory backend keeps records for unit tests. Everything here is called
// on the UI thread, except Backend::post and Backend::on_ui_thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fw/context.h"
#include "fw/events.h"
#include "fw/geometry.h"
#include "fw/menu.h"
#include "fw/protocol.h"
#include "fw/support/result.h"
#include "fw/tray.h"
#include "fw/webview.h"

namespace fw {

// The name of the page's script message handler that carries the invoke bridge. The
// backend registers it with reply, so that postMessage answers a Promise.
inline constexpr std::string_view BRIDGE_HANDLER = "fwInvoke";

// The document that the main frame has committed: the page that really runs in the view.
// The engine's current URL moves to a new address as soon as a load starts, while the old
// document still runs until the new one commits; decisions about who is calling use this.
struct CommittedDocument {
  std::uint64_t generation = 0;  // changes at every commit; 0 before the first
  std::string url;               // the URL the document was committed with
};

// An identity the core hands a document: the id its bridge messages carry, and the script
// that gives it to the page (both empty: none). Backends that run real pages evaluate the
// script; the in-memory one plays the page and sends the id.
struct DocumentIdentity {
  std::string document_id;
  std::string script;
};

// Calls from a native web view into the core, on the UI thread. None of them throws.
struct NativeWebViewHooks {
  // What the engine knows of a navigation before its request leaves: its URL text, whether
  // a user gesture started it, whether a redirect asked for it, and the URL of the view's
  // committed document. Not the frame: the engine does not tell it.
  struct Navigation {
    std::string url;
    bool user_gesture = false;
    bool is_redirect = false;
    std::string committed_url;
  };
  // Navigation decision for any frame, once per navigation and redirect step. true = proceed.
  std::function<bool(const Navigation&)> decide_navigation;
  // A new window was asked for (link target, window.open). true = let the engine open it.
  std::function<bool(const std::string& url, const NewWindowFeatures&)> decide_new_window;
  std::function<void(const PageLoadEvent&)> page_load;
  std::function<void(const std::string& title)> title_changed;
  std::function<bool(DownloadEvent&)> download;
  // The main frame committed a new document (already recorded as the view's committed
  // document). The backend evaluates the answer's script at once in that document, ahead of
  // any script held back for it: it hands the page's bridge the identity its messages carry.
  std::function<DocumentIdentity(const CommittedDocument&)> document_committed;
  // The identity that the main frame's next document gets at its start, ahead of every other
  // script, and that its commit will bind to it, so that the page's first calls need not
  // wait for the hand-over at commit. The backend puts its script first among the view's
  // document-start scripts when it makes the view, and replaces it after each commit, once
  // document_committed has answered: each identity serves one commit at most.
  std::function<DocumentIdentity()> next_document_identity;
  // A message from the page-side bridge (the body as text). The core calls
  // `reply(ok, text)` exactly once, from any thread: ok = true with the result as JSON
  // text, ok = false with the error message as plain text (the promise rejects with it).
  std::function<void(std::string body, std::function<void(bool ok, std::string json_text)> reply)>
      bridge_message;
};

// A display as the windowing system reports it; positions and sizes in physical pixels.
struct MonitorInfo {
  std::string name;
  PhysicalPosition position;
  PhysicalSize size;
  PhysicalPosition work_position;  // the part not taken by panels and docks
  PhysicalSize work_size;
  double scale_factor = 1.0;
};

// What a window allows and how it is drawn, as the window itself reports it.
struct WindowTraits {
  bool always_on_top = false;
  bool closable = true;
  bool decorated = true;
  bool enabled = true;
  bool maximizable = true;
  bool minimizable = true;
  bool resizable = true;
};

// What the core asks of a native web view when it creates one.
struct NativeWebViewSpec {
  WebViewConfig config;                        // handlers are the core's, not the user's
  std::string resolved_url;                    // first page to load
  std::vector<std::string> top_frame_scripts;  // bridge, component scripts, then the config's
  std::string invoke_key;                      // the key the bridge script carries
  NativeWebViewHooks hooks;
};

class NativeWebView {
 public:
  virtual ~NativeWebView() = default;
  virtual std::string url() = 0;  // current URL ("" before the first load), provisional loads included
  virtual CommittedDocument committed_document() = 0;
  virtual Status navigate(const std::string& url) = 0;
  virtual Status eval(const std::string& script) = 0;
  virtual Status set_bounds(Bounds bounds) = 0;
  virtual Bounds bounds() = 0;
  virtual Status set_focus() = 0;
  virtual Status set_zoom(double factor) = 0;
  virtual PlatformWebView* platform() = 0;  // may be nullptr
  virtual void close() = 0;
  // Opens the engine's inspector, or closes it when it is open.
  virtual Status toggle_inspector() { return error("this backend has no inspector"); }
};

// Window events, on the UI thread. The contract for every backend:
// - a close request (close button, request_close, the Close Window menu item) makes one
//   CloseRequest, calls event(CloseRequested{&request}) and, once it returns and the request
//   was not prevented, destroys the window;
// - Destroyed is raised exactly once per window, however it ends (destroy(), an allowed
//   close, the toolkit); after it the core makes no more calls on the window or its web
//   views and releases the native objects later, from a posted task, never inside the
//   event call itself;
// - the core ends the application with 0 once its last window is destroyed.
struct NativeWindowHooks {
  std::function<void(const WindowEvent&)> event;
};

class NativeWindow {
 public:
  virtual ~NativeWindow() = default;
  virtual Result<double> scale_factor() = 0;
  virtual Result<PhysicalSize> inner_size() = 0;
  virtual Result<PhysicalPosition> outer_position() = 0;
  virtual Result<PhysicalSize> outer_size() = 0;
  virtual Result<bool> is_maximized() = 0;
  virtual Result<bool> is_minimized() = 0;
  virtual Result<bool> is_fullscreen() = 0;
  virtual Result<bool> is_visible() = 0;
  virtual Result<bool> is_focused() = 0;
  virtual std::string title() = 0;
  virtual Status set_title(const std::string& title) = 0;
  virtual Status minimize() = 0;
  virtual Status unminimize() = 0;
  virtual Status maximize() = 0;
  virtual Status unmaximize() = 0;
  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status set_focus() = 0;
  // set_focus with a launcher's activation token (empty: none); backends without a use
  // for the token just focus.
  virtual Status present(const std::string& activation_token) {
    (void)activation_token;
    return set_focus();
  }
  virtual Status set_fullscreen(bool fullscreen) = 0;
  virtual Status set_position(PhysicalPosition position) = 0;
  virtual Status set_size(PhysicalSize size) = 0;
  // Raises CloseRequested through the hooks; destroys the window unless it was prevented.
  virtual Status request_close() = 0;
  virtual Status destroy() = 0;
  virtual Status start_dragging() = 0;
  virtual Result<std::unique_ptr<NativeWebView>> add_child(NativeWebViewSpec spec, Bounds bounds) = 0;

  // Read-only facts beyond the ones above; a backend that cannot tell answers an error.
  virtual Result<PhysicalPosition> inner_position() {
    return error("this backend cannot tell the inner position");
  }
  virtual Result<WindowTraits> traits() { return error("this backend cannot tell the window's traits"); }
  virtual Result<Theme> theme() { return error("this backend cannot tell the theme"); }
  // The monitor that holds most of the window; nullopt when none does.
  virtual Result<std::optional<MonitorInfo>> current_monitor() {
    return error("this backend has no monitors");
  }
  // Shows `menu`'s entries as a popup menu in the window, at `at` (physical pixels from the
  // top left of its inner area) or, without it, at the pointer; the items named in `checks`
  // have a check mark (set or not); `activated` receives the ids of the application's own
  // items that the user chooses.
  virtual Status popup_menu(const Submenu& menu, const std::map<std::string, bool>& checks,
                            std::function<void(const std::string& id)> activated,
                            std::optional<PhysicalPosition> at) {
    (void)menu;
    (void)checks;
    (void)activated;
    (void)at;
    return error("this backend has no popup menus");
  }
};

// A URI-scheme request as the backend hands it to the core.
using NativeSchemeHandler = std::function<void(const std::string& webview_label, UriSchemeRequest request,
                                               UriSchemeResponder responder)>;

class Backend {
 public:
  virtual ~Backend() = default;

  // Thread-safe. Fails once the event loop has ended (or is ending). A task that is
  // accepted but will never run (the loop ended first) must be released, not kept: the
  // core's waiting queries are answered by that release.
  virtual Status post(std::function<void()> task) = 0;
  virtual bool on_ui_thread() const = 0;
  // Runs the event loop on the calling thread; `ready` runs once the loop is up.
  // Returns the exit code given to quit(). The backend may end the loop on its own (the
  // Quit menu item): the core then runs the components' exit hooks after run() returns.
  virtual int run(std::function<void()> ready) = 0;
  virtual void quit(int code) = 0;
  // True when the loop still takes tasks after run() returned (the in-memory backend's
  // run() returns at once); the core then leaves the exit steps to quit().
  virtual bool loop_open_after_run() const { return false; }

  // Called before run(): the scheme is served to every web view of the application. The
  // handler is called on the UI thread; its responder may answer later, from any thread.
  virtual Status register_uri_scheme(const std::string& scheme, NativeSchemeHandler handler) = 0;
  virtual Result<std::unique_ptr<NativeWindow>> create_window(const WindowEntry& entry, const Image& icon,
                                                              NativeWindowHooks hooks) = 0;
  // Installs the application menu; `activated` receives the ids of the application's own
  // items (predefined items are performed by the backend itself).
  virtual Status set_menu(const Menu& menu, std::function<void(const std::string& id)> activated) = 0;
  // The application's identity (names per-user directories, the About dialog).
  virtual void set_application_info(const DesktopConfig& config, const PackageDetails& package) {
    (void)config;
    (void)package;
  }

  // Called before run() when the application trusts a certificate besides the system's CAs.
  virtual void trust_certificate(const TrustedCertificate& certificate) { (void)certificate; }

  // The displays, the primary one and the pointer, in physical pixels (UI thread).
  virtual Result<std::vector<MonitorInfo>> monitors() { return error("this backend has no monitors"); }
  virtual Result<std::optional<MonitorInfo>> primary_monitor() {
    return error("this backend has no monitors");
  }
  virtual Result<PhysicalPosition> cursor_position() { return error("this backend has no pointer"); }

  // Status icons in the desktop's panel; a backend built without them answers false.
  virtual bool supports_trays() const { return false; }
  virtual Result<std::unique_ptr<NativeTray>> create_tray(NativeTraySpec spec) {
    (void)spec;
    return error("this backend has no trays");
  }
};

}  // namespace fw
