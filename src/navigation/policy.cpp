#include "navigation/policy.h"

#include "fw/support/log.h"
#include "navigation/opener.h"
#include "navigation/redact.h"
#include "navigation/url_class.h"

namespace kestrion::navigation {

namespace {
constexpr std::string_view TARGET = "kestrion_desktop_lib";

bool starts_sign_in(const PolicyContext& context, const weburl::Url& url, bool user_gesture) {
  return context.start_sign_in && context.start_sign_in(url, user_gesture);
}

bool is_web_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https";
}

// Before its frame is known: web pages may start (the main frame's verdict comes with the
// response), a frame's inline document may show, other URLs only when they would load in
// place anyway. Nothing here opens a program or starts a sign-in.
bool may_start_in_any_frame(const PolicyContext& context, const weburl::Url& url) {
  if (is_web_scheme(url.scheme())) return true;
  if (url.scheme() == "about" && url.path() == "srcdoc") return true;  // only ever a frame's
  switch (classify_url(url, context.allow_loopback)) {
    case UrlClass::InApp:
    case UrlClass::ThirdParty:
      return true;
    case UrlClass::External:
    case UrlClass::Blocked:
      break;
  }
  fw::log::warn(TARGET, "navigation bloquée: {}", redact_url(url.href()));
  return false;
}

void open_external(const PolicyContext& context, const weburl::Url& url, bool user_gesture) {
  if (!user_gesture) {
    const auto verdict = context.gestureless_opens->admit(std::chrono::steady_clock::now());
    if (!verdict.admitted) {
      if (verdict.first_refusal) {
        fw::log::warn(TARGET,
                      "ouverture externe refusée: {} — trop d'ouvertures sans action de l'utilisateur",
                      redact_url(url.href()));
      }
      return;
    }
  }
  auto opened = open_in_browser(context.opener_app, url.href());
  if (opened) {
    context.external_open->store(true);
  } else {
    fw::log::warn(TARGET, "ouverture externe refusée: {} — {}", redact_url(url.href()),
                  opened.error().message);
  }
}
}  // namespace

GesturelessOpens::Verdict GesturelessOpens::admit(std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (last_ && now - *last_ < INTERVAL) {
    const bool first = !refusing_;
    refusing_ = true;
    return {false, first};
  }
  last_ = now;
  refusing_ = false;
  return {true, false};
}

bool navigation_policy(const PolicyContext& context, const weburl::Url& url) {
  return navigation_policy(context, fw::NavigationRequest{url, true, true});
}

bool navigation_policy(const PolicyContext& context, const fw::NavigationRequest& request) {
  const weburl::Url& url = request.url;
  if (!request.main_frame) return may_start_in_any_frame(context, url);
  if (starts_sign_in(context, url, request.user_gesture)) return false;
  switch (classify_url(url, context.allow_loopback)) {
    case UrlClass::InApp:
    case UrlClass::ThirdParty:
      return true;
    case UrlClass::External:
      open_external(context, url, request.user_gesture);
      return false;
    case UrlClass::Blocked:
      fw::log::warn(TARGET, "navigation bloquée: {}", redact_url(url.href()));
      return false;
  }
  return false;
}

fw::NewWindowResponse new_window_policy(const PolicyContext& context, const weburl::Url& url,
                                        const fw::NewWindowFeatures& /*features*/) {
  if (starts_sign_in(context, url, true)) return fw::NewWindowResponse::Deny;
  if (classify_url(url, context.allow_loopback) == UrlClass::Blocked) {
    fw::log::warn(TARGET, "nouvelle fenêtre bloquée: {}", redact_url(url.href()));
    return fw::NewWindowResponse::Deny;
  }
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
  if (event.kind != fw::DownloadEvent::Kind::Requested || event.user_gesture) return true;
  if (event.main_frame) {
    if (auto url = weburl::Url::parse(event.url); url && classify_url(*url, false) == UrlClass::InApp)
      return true;
  }
  fw::log::warn(TARGET, "téléchargement refusé: {}", redact_url(event.url));
  return false;
}

}  // namespace kestrion::navigation
