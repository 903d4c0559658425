#include "pages/scheme.h"

#include <utility>

#include "weburl/url.h"

namespace kestrion::embedded {
extern const std::span<const unsigned char> chrome_html;
extern const std::span<const unsigned char> update_details_html;
}  // namespace kestrion::embedded

namespace kestrion::pages {

std::span<const std::uint8_t> title_bar_page() noexcept {
  return embedded::chrome_html;
}
std::span<const std::uint8_t> details_page() noexcept {
  return embedded::update_details_html;
}

std::span<const std::uint8_t> page_for(std::string_view uri) {
  // The parsed path carries neither query nor fragment. A URI that does not parse has no
  // path worth comparing and gets the title-bar page like any other.
  auto url = weburl::Url::parse(uri);
  if (url && url->path() == DETAILS_PATH) return details_page();
  return title_bar_page();
}

void serve_chrome_page(const fw::UriSchemeContext& context, fw::UriSchemeRequest request,
                       fw::UriSchemeResponder responder) {
  (void)context;  // neither the caller nor the method changes the answer
  const auto page = page_for(request.uri);
  fw::Headers headers{{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}};
  auto response = fw::UriSchemeResponse::from_static(200, std::move(headers), page);
  responder.respond(std::move(response));
}

std::string chrome_url(std::string_view page_path) {
  while (!page_path.empty() && page_path.front() == '/') page_path.remove_prefix(1);
  std::string url(SCHEME);
  url += "://localhost/";
  url += page_path;
  return url;
}

}  // namespace kestrion::pages
