// Where a URL belongs: in the window, in the system browser, or nowhere.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "build_settings.h"
#include "weburl/url.h"

namespace kestrion::navigation {

enum class UrlClass : std::uint8_t { InApp, External, ThirdParty, Blocked };

// Stored lower case without a trailing dot (the build settings are checked for that).
inline constexpr std::array<std::string_view, 1> IN_APP_DOMAINS = {settings::PRODUCT_DOMAIN};
inline constexpr std::array<std::string_view, 3> THIRD_PARTY_DOMAINS = {
    settings::PAYMENT_DOMAIN, settings::IDP_SIGNIN_HOST, settings::VIDEO_DOMAIN};

// `url` comes from the URL parser: lower-case scheme, host in its serialized ASCII form.
UrlClass classify_url(const weburl::Url& url, bool allow_loopback) noexcept;

// True when `host` (trailing dots removed, ASCII lower-cased) equals an entry or is a
// subdomain of one.
bool host_in_list(std::string_view host, std::span<const std::string_view> domains);
bool is_in_app_host(std::string_view host);
bool is_loopback_host(std::string_view host) noexcept;

std::string_view to_string(UrlClass value) noexcept;

}  // namespace kestrion::navigation
