/*
 * Bridges navigation to the opener component: a plain open call, and a gate that puts the
 * page-facing opener command under the shared LaunchGate.
 */
#include "navigation/opener.h"

#include <string>
#include <utility>

#include "fw/invoke.h"

namespace kestrion::navigation {

fw::Status open_in_browser(const fw::AppHandle& app, std::string_view url) {
  auto* opener = app.component<fw::opener::Opener>();
  if (opener == nullptr) return fw::error_message("opener indisponible", fw::ErrorKind::unavailable);
  return opener->open_url(url);
}

fw::opener::LaunchGate page_launch_gate(std::shared_ptr<LaunchGate> launches) {
  return [launches = std::move(launches)](const fw::InvokeCall& call, std::string_view url) {
    auto committed = call.webview.committed_url();
    // A view with no committed URL is judged by an empty string.
    return launches->admit(url, false, committed ? *committed : std::string());
  };
}

}  // namespace kestrion::navigation
