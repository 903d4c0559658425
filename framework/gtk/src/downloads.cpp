/*
 * Tracks every download started in a WebKit context and reports it to the download hook of the
 * view that started it. track_downloads connects one handler per context, and that handler creates
 * a Tracked record for each download. The record holds the URL and the origin facts taken from the
 * view, and it is attached to the WebKitDownload so it is deleted with it. When WebKit asks for a
 * destination, a unique path is chosen in the user's directory, and the view's hook may veto or
 * rewrite it; any refusal cancels the download. A failure only sets a flag, so that finished
 * reports a single Finished event for downloads that were not refused.
 */
#include "downloads.h"

#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "download_name.h"
#include "log.h"
#include "webview_state.h"

namespace fw::gtk {
namespace {

// Shared by the context's signal data and by every Tracked record, so a download still in flight
// keeps the directory callback alive after the handler is disconnected.
struct DownloadDirs {
  std::function<std::filesystem::path()> download_dir;
};

// One download, attached to WebKit's object for its life.
struct Tracked {
  // Weak, so a running download does not keep the view state alive. It stays empty when the
  // download has no web view with state.
  std::weak_ptr<ViewState> view;
  std::shared_ptr<DownloadDirs> dirs;
  std::string url;
  bool main_frame = false;
  bool user_gesture = false;
  // Set only once decide-destination has accepted a path. The Finished event reports it, and
  // success requires it.
  std::optional<std::filesystem::path> destination;
  // Set whenever this code cancels the download itself. on_finished then reports nothing.
  bool refused = false;
  bool failed = false;
};

std::shared_ptr<ViewState> owner(Tracked& t) {
  return t.view.lock();
}

// Returns TRUE on every path, including the ones that cancel, so WebKit takes the destination as
// handled here.
gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto& t = *static_cast<Tracked*>(data);
  guarded("download destination", [&] {
    auto view = owner(t);
    std::filesystem::path dir = t.dirs->download_dir();
    std::error_code ec;
    // The error_code overload keeps a failure here from throwing; the error is not checked.
    std::filesystem::create_directories(dir, ec);
    // A null suggestion is treated as empty, which safe_file_name turns into "download".
    auto destination = unique_destination(dir, safe_file_name(suggested != nullptr ? suggested : ""));
    if (!destination) {
      log_warn("no free download file name", dir.string());
      t.refused = true;
      webkit_download_cancel(download);
      return;
    }
    DownloadEvent event;
    event.kind = DownloadEvent::Kind::Requested;
    event.url = t.url;
    event.main_frame = t.main_frame;
    event.user_gesture = t.user_gesture;
    event.destination = *destination;
    // With no live view, or no download hook, the download is allowed. The hook gets the event
    // itself, so it may replace the destination; an empty destination counts as a refusal.
    bool allow = view && view->hooks.download ? view->hooks.download(event) : true;
    if (!allow || event.destination.empty()) {
      t.refused = true;
      webkit_download_cancel(download);
      return;
    }
    GError* error = nullptr;
    // GLib rejects a relative path here, so a relative destination set by the hook ends up
    // refusing the download.
    gchar* uri = g_filename_to_uri(event.destination.c_str(), nullptr, &error);
    if (uri == nullptr) {
      log_warn("download destination unusable", error != nullptr ? error->message : "");
      g_clear_error(&error);
      t.refused = true;
      webkit_download_cancel(download);
      return;
    }
    t.destination = event.destination;
    // If the chosen name was taken after unique_destination checked it, WebKit fails the download
    // rather than replacing the file.
    webkit_download_set_allow_overwrite(download, FALSE);
    webkit_download_set_destination(download, uri);
    g_free(uri);
  });
  return TRUE;
}

void on_failed(WebKitDownload*, GError*, gpointer data) {
  static_cast<Tracked*>(data)->failed = true;
}

// WebKit raises `finished` after `failed` too: one Finished event either way.
void on_finished(WebKitDownload*, gpointer data) {
  auto& t = *static_cast<Tracked*>(data);
  guarded("download finished", [&] {
    if (t.refused) return;  // the core said no: nothing to report
    auto view = owner(t);
    if (!view || !view->hooks.download) return;
    DownloadEvent event;
    event.kind = DownloadEvent::Kind::Finished;
    event.url = t.url;
    event.path = t.destination;
    // A download cancelled by WebKit before any destination was set reports no path and success
    // false.
    event.success = !t.failed && t.destination.has_value();
    (void)view->hooks.download(event);
  });
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  guarded("download started", [&] {
    // data is the heap shared_ptr created by track_downloads. Copying it gives the record its own
    // ownership.
    auto dirs = *static_cast<std::shared_ptr<DownloadDirs>*>(data);
    auto* tracked = new Tracked;
    tracked->dirs = dirs;
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    tracked->url = uri != nullptr ? uri : "";
    if (ViewState* view = ViewState::of(webkit_download_get_web_view(download))) {
      tracked->view = view->weak_from_this();
      // A response the view turned into a download, or a navigation that became one at
      // once (a link with `download`): the engine's facts about where it came from.
      if (auto facts = view->take_download(tracked->url)) {
        tracked->main_frame = facts->main_frame;
        tracked->user_gesture = facts->user_gesture;
      } else if (auto action = view->take_allowed(tracked->url)) {
        tracked->user_gesture = action->user_gesture;
      }
    }
    // The record is deleted when the download object is finalized, so the raw pointer given to the
    // three handlers below stays valid for as long as they can fire.
    g_object_set_data_full(G_OBJECT(download), "fw-download", tracked,
                           [](gpointer p) { delete static_cast<Tracked*>(p); });
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), tracked);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), tracked);
    g_signal_connect(download, "finished", G_CALLBACK(on_finished), tracked);
  });
}

}  // namespace

void track_downloads(WebKitWebContext* context, std::function<std::filesystem::path()> download_dir) {
  // Freed by the destroy notify when the handler is disconnected or the context is finalized.
  auto* dirs = new std::shared_ptr<DownloadDirs>(
      std::make_shared<DownloadDirs>(DownloadDirs{std::move(download_dir)}));
  g_signal_connect_data(
      context, "download-started", G_CALLBACK(on_download_started), dirs,
      [](gpointer p, GClosure*) { delete static_cast<std::shared_ptr<DownloadDirs>*>(p); },
      G_CONNECT_DEFAULT);
}

}  // namespace fw::gtk
