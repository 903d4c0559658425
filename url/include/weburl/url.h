// WHATWG URL Standard parser and serializer.
// Every input of any bytes either parses or yields an error value; nothing throws.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace weburl {

struct ParseError {
  std::string message;  // short English description, e.g. "invalid host"
};

enum class HostType : std::uint8_t { None, Domain, IPv4, IPv6, Opaque, Empty };

class Url {
 public:
  // The URL Standard's basic URL parser with an optional base, without state override.
  // Input is taken as UTF-8; bytes that are not valid UTF-8 are percent-encoded as they
  // are where the component allows it, and make a domain host fail.
  static std::expected<Url, ParseError> parse(std::string_view input, const Url* base = nullptr);
  static std::expected<Url, ParseError> parse(std::string_view input, std::string_view base);

  // Serializations. scheme() has no ':'; query()/fragment() have no '?'/'#'.
  const std::string& href() const noexcept { return href_; }
  std::string_view scheme() const noexcept;
  std::string_view username() const noexcept;
  std::string_view password() const noexcept;
  // Serialized host: domains in ASCII lower case, IPv4 dotted, IPv6 in brackets. nullopt when null.
  std::optional<std::string_view> host() const noexcept;
  HostType host_type() const noexcept { return host_type_; }
  std::optional<std::uint16_t> port() const noexcept { return port_; }  // explicit, non-default port
  std::optional<std::uint16_t> port_or_default() const noexcept;
  std::string_view path() const noexcept;  // serialized path ("/a/b" or an opaque path)
  bool has_opaque_path() const noexcept { return opaque_path_; }
  std::optional<std::string_view> query() const noexcept;
  std::optional<std::string_view> fragment() const noexcept;
  bool is_special() const noexcept;
  // ASCII serialization of the origin: "scheme://host[:port]", or "null" for opaque origins.
  std::string origin() const;

  friend bool operator==(const Url& a, const Url& b) noexcept { return a.href_ == b.href_; }

 private:
  friend struct UrlBuilderAccess;
  std::string href_;
  // Offsets into href_ (component boundaries), filled by the parser. Without a host the
  // credential and host ranges are empty and sit right after the scheme's ':'.
  std::uint32_t scheme_end_ = 0;  // index of ':'
  std::uint32_t username_begin_ = 0, username_end_ = 0;
  std::uint32_t password_begin_ = 0, password_end_ = 0;
  std::uint32_t host_begin_ = 0, host_end_ = 0;
  std::uint32_t path_begin_ = 0, path_end_ = 0;
  std::uint32_t query_begin_ = 0;     // index after '?', meaningful when has_query_
  std::uint32_t fragment_begin_ = 0;  // index after '#', meaningful when has_fragment_
  bool has_host_ = false, has_query_ = false, has_fragment_ = false, opaque_path_ = false;
  HostType host_type_ = HostType::None;
  std::uint8_t scheme_kind_ = 0;  // which special scheme, 0 when not special
  std::optional<std::uint16_t> port_;
};

// Default port of a special scheme (http 80, https 443, ws 80, wss 443, ftp 21), else nullopt.
std::optional<std::uint16_t> default_port(std::string_view scheme) noexcept;

// Percent-encode sets of the URL Standard.
enum class EncodeSet : std::uint8_t {
  C0Control,
  Fragment,
  Query,
  SpecialQuery,
  Path,
  Userinfo,
  Component,
  FormUrlencoded
};
// Escapes every byte of the set as %XX; bytes of 0x80 and above are in every set.
std::string percent_encode(std::string_view input, EncodeSet set);
// Percent-decoding of bytes (invalid escapes kept as they are).
std::string percent_decode(std::string_view input);

// application/x-www-form-urlencoded parse (with U+FFFD for invalid UTF-8) and serialize.
using FormPairs = std::vector<std::pair<std::string, std::string>>;
FormPairs form_urlencoded_parse(std::string_view input);
std::string form_urlencoded_serialize(const FormPairs& pairs);

// Host parsing pieces, exposed for tests and callers that need them.
// domain is UTF-8 text, already percent-decoded. The result is lower case ASCII; it fails on
// invalid UTF-8, IDNA errors, forbidden domain code points and an empty result.
std::expected<std::string, ParseError> domain_to_ascii(std::string_view domain, bool be_strict = false);

}  // namespace weburl
