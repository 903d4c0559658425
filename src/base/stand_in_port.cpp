/*
 * In demo builds, reads a port from the environment once and moves URLs on the compiled-in
 * target's origin to it, but only when that origin is loopback. In other builds, both port
 * functions compile down to returning nullopt, so every URL comes back unchanged.
 */
#include "base/stand_in_port.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "build_settings.h"
#include "weburl/url.h"

namespace kestrion::base {

namespace {

bool is_loopback(const weburl::Url& url) {
  const auto host = url.host().value_or("");
  // For IPv4 the whole 127.x range counts. Named hosts count only as "localhost" or the bracketed
  // "[::1]".
  if (url.host_type() == weburl::HostType::IPv4) return host.starts_with("127.");
  return host == "localhost" || host == "[::1]";
}

std::optional<std::uint16_t> port_from_environment() {
  if constexpr (!settings::DEMO) {
    return std::nullopt;
  } else {
    const char* raw = std::getenv(STAND_IN_PORT_VARIABLE);
    if (raw == nullptr) return std::nullopt;
    auto port = stand_in_port_from(raw);
    if (!port) std::fprintf(stderr, "%s refused (not a port): %s\n", STAND_IN_PORT_VARIABLE, raw);
    return port;
  }
}

}  // namespace

std::optional<std::uint16_t> stand_in_port_from(std::string_view text) {
  if constexpr (!settings::DEMO) {
    return std::nullopt;
  } else {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The digits must consume the whole text: "8080x" and "0" are refused, "65535" is accepted and
    // "65536" is refused.
    if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535)
      return std::nullopt;
    return static_cast<std::uint16_t>(value);
  }
}

std::string moved_to_port(std::string_view url, std::string_view origin, std::uint16_t port) {
  if (!url.starts_with(origin)) return std::string(url);
  const std::string_view rest = url.substr(origin.size());
  if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#')
    return std::string(url);
  const auto parsed = weburl::Url::parse(origin);
  // The parsed origin must serialise back to exactly the given text, so other spellings of it are
  // left alone.
  if (!parsed || parsed->origin() != origin || !is_loopback(*parsed)) return std::string(url);
  std::string moved(parsed->scheme());
  moved.append("://").append(*parsed->host()).append(":").append(std::to_string(port)).append(rest);
  return moved;
}

std::string on_stand_in_port(std::string_view url) {
  // Being static, the variable is read and checked only at the first call; later changes to the
  // environment are not seen.
  static const std::optional<std::uint16_t> port = port_from_environment();
  if (!port) return std::string(url);
  return moved_to_port(url, settings::TARGET_URL, *port);
}

}  // namespace kestrion::base
