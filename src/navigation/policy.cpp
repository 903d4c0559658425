/*
 * Decides the content view's navigations, new windows and downloads. The navigation and new-window
 * paths check for a sign-in page first, then classify the URL. Any launch outside the window must
 * pass the context's shared LaunchGate; once the system browser accepts it, the external-open flag
 * is set for the window-event handler. Refusals and failures are logged with redacted URLs.
 */
#include "navigation/policy.h"

#include "fw/support/log.h"
#include "navigation/opener.h"
#include "navigation/redact.h"
#include "navigation/url_class.h"

namespace kestrion::navigation {

namespace {
constexpr std::string_view TARGET = "kestrion_desktop_lib";

// Starts the sign-in when `url` is a sign-in page (the launch rules permitting); true when
// it is one, whatever came of it.
bool diverts_sign_in(const PolicyContext& context, const weburl::Url& url, bool user_gesture,
                     std::string_view committed_url) {
  if (!context.start_sign_in || !context.start_sign_in.is_sign_in(url)) return false;
  // The URL counts as a sign-in even when the gate refuses, so the caller cancels the navigation
  // either way.
  if (context.launches->admit(url.href(), user_gesture, committed_url))
    context.start_sign_in.start(user_gesture);
  return true;
}

void open_external(const PolicyContext& context, const weburl::Url& url, bool user_gesture,
                   std::string_view committed_url) {
  if (!context.launches->admit(url.href(), user_gesture, committed_url)) return;
  auto opened = open_in_browser(context.opener_app, url.href());
  if (opened) {
    context.external_open->store(true);
  } else {
    fw::log::warn(TARGET, "ouverture externe refusée: {} — {}", redact_url(url.href()),
                  opened.error().message);
  }
}
}  // namespace

bool navigation_policy(const PolicyContext& context, const weburl::Url& url) {
  return navigation_policy(
      context,
      fw::NavigationRequest{.url = url, .user_gesture = true, .is_redirect = false, .committed_url = {}});
}

bool navigation_policy(const PolicyContext& context, const fw::NavigationRequest& request) {
  const weburl::Url& url = request.url;
  // A redirect step drops the gesture, so a clicked link that redirects to an External URL is
  // rate-limited and document-checked like a script launch.
  const bool user_gesture = request.user_gesture && !request.is_redirect;
  if (diverts_sign_in(context, url, user_gesture, request.committed_url)) return false;
  // Checked before classification, because the about scheme would otherwise be Blocked.
  if (url.scheme() == "about" && url.path() == "srcdoc") return true;  // a frame's inline document
  switch (classify_url(url, context.allow_loopback)) {
    case UrlClass::InApp:
    case UrlClass::ThirdParty:
      return true;
    case UrlClass::External:
      open_external(context, url, user_gesture, request.committed_url);
      return false;
    case UrlClass::Blocked:
      fw::log::warn(TARGET, "navigation bloquée: {}", redact_url(url.href()));
      return false;
  }
  // Reached only for a value outside the enum.
  return false;
}

fw::NewWindowResponse new_window_policy(const PolicyContext& context, const weburl::Url& url,
                                        const fw::NewWindowFeatures& features) {
  if (diverts_sign_in(context, url, features.user_gesture, features.committed_url))
    return fw::NewWindowResponse::Deny;
  // Only Blocked URLs are refused outright; InApp and ThirdParty URLs go to the system browser
  // like External ones, and the response is always Deny.
  if (classify_url(url, context.allow_loopback) == UrlClass::Blocked) {
    fw::log::warn(TARGET, "nouvelle fenêtre bloquée: {}", redact_url(url.href()));
    return fw::NewWindowResponse::Deny;
  }
  if (!context.launches->admit(url.href(), features.user_gesture, features.committed_url))
    return fw::NewWindowResponse::Deny;
  auto opened = open_in_browser(context.opener_app, url.href());
  if (opened) {
    context.external_open->store(true);
  } else {
    fw::log::warn(TARGET, "nouvelle fenêtre non ouverte: {} — {}", redact_url(url.href()),
                  opened.error().message);
  }
  return fw::NewWindowResponse::Deny;
}

bool allow_download(const fw::WebView& /*webview*/, fw::DownloadEvent& event) {
  // Only Requested events are judged, and gestured ones pass. Loopback is not allowed here, so a
  // loopback page's gesture-free download is refused even where navigation admits that page.
  if (event.kind != fw::DownloadEvent::Kind::Requested || event.user_gesture) return true;
  if (event.main_frame) {
    if (auto url = weburl::Url::parse(event.url); url && classify_url(*url, false) == UrlClass::InApp)
      return true;
  }
  fw::log::warn(TARGET, "téléchargement refusé: {}", redact_url(event.url));
  return false;
}

}  // namespace kestrion::navigation
