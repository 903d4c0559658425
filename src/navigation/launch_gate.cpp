/*
 * Implements the launch rules: a per-window rate limit for gesture-free launches and a check that
 * the committed document is the product's own. LaunchGate::admit applies the document check first
 * and only then the GesturelessOpens limit; each has its own mutex and its own once-per-burst
 * logging state.
 */
#include "navigation/launch_gate.h"

#include "fw/support/log.h"
#include "navigation/redact.h"
#include "navigation/url_class.h"
#include "weburl/url.h"

namespace kestrion::navigation {

namespace {
constexpr std::string_view TARGET = "kestrion_desktop_lib";

bool is_product_document(std::string_view committed_url) {
  auto url = weburl::Url::parse(committed_url);
  return url && classify_url(*url, false) == UrlClass::InApp;
}
}  // namespace

GesturelessOpens::Verdict GesturelessOpens::admit(std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(mutex_);
  // Refusals do not move last_, so the interval runs from the last admitted launch: admitted at 0
  // ms, refused at 400 and 800 ms (only the first flagged), admitted again at 1200 ms.
  if (last_ && now - *last_ < INTERVAL) {
    const bool first = !refusing_;
    refusing_ = true;
    return {false, first};
  }
  last_ = now;
  refusing_ = false;
  return {true, false};
}

bool LaunchGate::admit(std::string_view url, bool user_gesture, std::string_view committed_url,
                       std::chrono::steady_clock::time_point now) {
  // Gestured launches skip both rules; they neither update the rate limit nor clear
  // outside_refused_.
  if (user_gesture) return true;
  if (!is_product_document(committed_url)) {
    bool first = false;
    {
      std::lock_guard lock(mutex_);
      first = !std::exchange(outside_refused_, true);
    }
    if (first) {
      fw::log::warn(
          TARGET, "ouverture externe refusée: {} — page hors de l'application, sans action de l'utilisateur",
          redact_url(url));
    }
    return false;
  }
  const auto verdict = opens_.admit(now);
  if (verdict.admitted) {
    std::lock_guard lock(mutex_);
    outside_refused_ = false;
    return true;
  }
  if (verdict.first_refusal) {
    fw::log::warn(TARGET, "ouverture externe refusée: {} — trop d'ouvertures sans action de l'utilisateur",
                  redact_url(url));
  }
  return false;
}

}  // namespace kestrion::navigation
