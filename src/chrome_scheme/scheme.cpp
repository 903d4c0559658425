#include "chrome_scheme/scheme.h"

#include <utility>

#include "chrome_scheme/scheme_pages.h"
#include "weburl/url.h"

namespace kestrion::chrome_scheme {
namespace {

// The page served at exactly this path, or nothing.
std::span<const std::uint8_t> served_at(std::string_view path) noexcept {
  for (const auto& page : scheme_pages()) {
    if (page.path == path) return *page.bytes;
  }
  return {};
}

}  // namespace

std::span<const std::uint8_t> title_bar_page() noexcept {
  return served_at("/");
}
std::span<const std::uint8_t> details_page() noexcept {
  return served_at(DETAILS_PATH);
}

std::span<const std::uint8_t> page_for(std::string_view uri) {
  // The parsed path carries neither query nor fragment. A URI that does not parse has no
  // path worth comparing and gets the title-bar page like any other.
  auto url = weburl::Url::parse(uri);
  if (url) {
    if (const auto page = served_at(url->path()); !page.empty()) return page;
  }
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

}  // namespace kestrion::chrome_scheme
