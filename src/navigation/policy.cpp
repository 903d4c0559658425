#include "navigation/policy.h"

#include "auth/sign_in.h"
#include "fw/support/log.h"
#include "navigation/opener.h"
#include "navigation/url_class.h"

namespace kestrion::navigation {

namespace {
constexpr std::string_view TARGET = "kestrion_desktop_lib";
}

bool navigation_policy(const PolicyContext& context, const weburl::Url& url) {
  if (auth::is_federated_sign_in(url)) {
    auth::start_login(context.sign_in_app);
    return false;
  }
  switch (classify_url(url, context.allow_loopback)) {
    case UrlClass::InApp:
    case UrlClass::ThirdParty:
      return true;
    case UrlClass::External: {
      auto opened = open_in_browser(context.opener_app, url.href());
      if (opened) {
        context.external_open->store(true);
      } else {
        fw::log::warn(TARGET, "ouverture externe refusée: {} — {}", url.href(), opened.error().message);
      }
      return false;
    }
    case UrlClass::Blocked:
      fw::log::warn(TARGET, "navigation bloquée: {}", url.href());
      return false;
  }
  return false;
}

fw::NewWindowResponse new_window_policy(const PolicyContext& context, const weburl::Url& url,
                                        const fw::NewWindowFeatures& /*features*/) {
  if (auth::is_federated_sign_in(url)) {
    auth::start_login(context.sign_in_app);
    return fw::NewWindowResponse::Deny;
  }
  if (classify_url(url, context.allow_loopback) == UrlClass::Blocked) {
    fw::log::warn(TARGET, "nouvelle fenêtre bloquée: {}", url.href());
    return fw::NewWindowResponse::Deny;
  }
  auto opened = open_in_browser(context.opener_app, url.href());
  if (opened) {
    context.external_open->store(true);
  } else {
    fw::log::warn(TARGET, "nouvelle fenêtre non ouverte: {} — {}", url.href(), opened.error().message);
  }
  return fw::NewWindowResponse::Deny;
}

bool allow_download(const fw::WebView& /*webview*/, fw::DownloadEvent& /*event*/) { return true; }

}  // namespace kestrion::navigation
