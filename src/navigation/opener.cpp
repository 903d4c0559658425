#include "navigation/opener.h"

#include "fw/components/opener.h"

namespace kestrion::navigation {

fw::Status open_in_browser(const fw::AppHandle& app, std::string_view url) {
  auto* opener = app.component<fw::opener::Opener>();
  if (opener == nullptr) return fw::error_message("opener indisponible", fw::ErrorKind::unavailable);
  return opener->open_url(url);
}

}  // namespace kestrion::navigation
