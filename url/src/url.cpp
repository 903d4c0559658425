// Component accessors and the origin; parsing lives in parser.cpp.
#include "weburl/url.h"

#include <charconv>

#include "scheme.h"

namespace weburl {

// Looks the scheme up by name, so any unlisted or non-lowercase scheme yields nullopt.
std::optional<std::uint16_t> default_port(std::string_view scheme) noexcept {
  return detail::default_port_of(detail::classify_scheme(scheme));
}

std::string_view Url::scheme() const noexcept {
  // Each accessor slices href_ by stored offsets, so a returned view stays valid only while href_
  // is alive and unchanged.
  return std::string_view(href_).substr(0, scheme_end_);
}

std::string_view Url::username() const noexcept {
  return std::string_view(href_).substr(username_begin_, username_end_ - username_begin_);
}

std::string_view Url::password() const noexcept {
  return std::string_view(href_).substr(password_begin_, password_end_ - password_begin_);
}

std::optional<std::string_view> Url::host() const noexcept {
  // nullopt means no host at all; an empty host still comes back as an empty view.
  if (!has_host_) return std::nullopt;
  return std::string_view(href_).substr(host_begin_, host_end_ - host_begin_);
}

std::optional<std::uint16_t> Url::port_or_default() const noexcept {
  // An explicit port wins; otherwise the special scheme's default applies, or nullopt for the
  // rest.
  if (port_) return port_;
  return detail::default_port_of(static_cast<detail::SchemeKind>(scheme_kind_));
}

std::string_view Url::path() const noexcept {
  return std::string_view(href_).substr(path_begin_, path_end_ - path_begin_);
}

std::optional<std::string_view> Url::query() const noexcept {
  if (!has_query_) return std::nullopt;
  // fragment_begin_ is one past the '#', so the query stops one byte before it; without a
  // fragment, the query runs to the end of href_.
  const std::uint32_t end = has_fragment_ ? fragment_begin_ - 1 : static_cast<std::uint32_t>(href_.size());
  return std::string_view(href_).substr(query_begin_, end - query_begin_);
}

std::optional<std::string_view> Url::fragment() const noexcept {
  if (!has_fragment_) return std::nullopt;
  return std::string_view(href_).substr(fragment_begin_);
}

bool Url::is_special() const noexcept {
  return scheme_kind_ != detail::kNotSpecial;
}

std::string Url::origin() const {
  using namespace detail;
  switch (static_cast<SchemeKind>(scheme_kind_)) {
    case kHttp:
    case kHttps:
    case kWs:
    case kWss:
    case kFtp: {
      // A tuple origin is built from the scheme, "://", the host, and the port only when one is
      // explicitly stored.
      std::string out(scheme());
      out.append("://");
      out.append(*host());
      if (port_) {
        // A uint16 has at most five decimal digits, so eight bytes always fit to_chars.
        char buf[8];
        const auto end = std::to_chars(buf, buf + sizeof buf, *port_).ptr;
        out.push_back(':');
        out.append(buf, end);
      }
      return out;
    }
    case kFile:
      return "null";
    case kNotSpecial:
      break;
  }
  // A blob URL carries the origin of the http(s) URL in its path.
  if (scheme() == "blob") {
    // The whole path is parsed as a URL. Only an http or https inner URL lends its origin;
    // anything else gives "null".
    const auto inner = Url::parse(path());
    if (inner && (inner->scheme_kind_ == kHttp || inner->scheme_kind_ == kHttps)) return inner->origin();
  }
  return "null";
}

std::expected<Url, ParseError> Url::parse(std::string_view input, std::string_view base) {
  // The base is parsed alone first; if that fails, its message is prefixed and returned, and input
  // is not parsed. The pointer passed on refers to this local, which lives until the inner parse
  // returns.
  auto base_url = parse(base);
  if (!base_url) return std::unexpected(ParseError{"invalid base URL: " + base_url.error().message});
  return parse(input, &*base_url);
}

}  // namespace weburl
