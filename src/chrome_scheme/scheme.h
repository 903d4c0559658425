// The shell's own URI scheme, which serves the title-bar page and the update details page
// from the program's constant data.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fw/app.h"
#include "fw/protocol.h"

namespace kestrion::chrome_scheme {

inline constexpr std::string_view SCHEME = "kestrion-chrome";
inline constexpr std::string_view DETAILS_PATH = "/mise-a-jour";

// The compiled-in pages, byte for byte.
std::span<const std::uint8_t> title_bar_page() noexcept;
std::span<const std::uint8_t> details_page() noexcept;

// The page for a request URI: the page served at its path exactly (query cut off; see
// scheme_pages.h), the title-bar page for any other path.
std::span<const std::uint8_t> page_for(std::string_view uri);

// Answers every request at once, with status 200 and the chosen page.
void serve_chrome_page(const fw::UriSchemeContext& context, fw::UriSchemeRequest request,
                       fw::UriSchemeResponder responder);

// "kestrion-chrome://localhost/" followed by the page path without its leading slashes.
std::string chrome_url(std::string_view page_path);

}  // namespace kestrion::chrome_scheme
