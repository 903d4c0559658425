// libFuzzer target for the URL library. Any bytes: nothing crashes, and
//  - a parsed URL serializes to text that parses to the same URL;
//  - the component views put back together give the serialization;
//  - a reference parsed against a base round-trips the same way;
//  - form data parsed, serialized and parsed again gives the same pairs;
//  - percent-decoding undoes percent-encoding (exactly, for the sets that escape '%').
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "weburl/url.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view input) {
  std::fprintf(stderr, "url fuzzer: %s (input of %zu bytes)\n", what, input.size());
  std::abort();
}

std::string recompose(const weburl::Url& u) {
  std::string s(u.scheme());
  s += ':';
  if (u.host()) {
    s += "//";
    if (!u.username().empty() || !u.password().empty()) {
      s += u.username();
      if (!u.password().empty()) {
        s += ':';
        s += u.password();
      }
      s += '@';
    }
    s += *u.host();
    if (u.port()) s += ':' + std::to_string(*u.port());
  } else if (!u.has_opaque_path() && u.path().substr(0, 2) == "//") {
    s += "/.";
  }
  s += u.path();
  if (u.query()) {
    s += '?';
    s += *u.query();
  }
  if (u.fragment()) {
    s += '#';
    s += *u.fragment();
  }
  return s;
}

void check_url(const weburl::Url& u, std::string_view input) {
  if (recompose(u) != u.href()) fail("components do not add up to href", input);
  const auto again = weburl::Url::parse(u.href());
  if (!again) fail("href does not parse again", input);
  if (again->href() != u.href()) fail("href changes when parsed again", input);
  if (again->host_type() != u.host_type()) fail("host type changes when parsed again", input);
  (void)u.origin();
  (void)u.port_or_default();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  if (const auto url = weburl::Url::parse(input)) check_url(*url, input);

  // The first byte picks where the base ends and the reference begins.
  if (size > 1) {
    const std::size_t split = 1 + data[0] % (size - 1);
    const auto base = weburl::Url::parse(input.substr(1, split - 1));
    if (base) {
      if (const auto url = weburl::Url::parse(input.substr(split), &*base)) check_url(*url, input);
    }
  }

  const auto pairs = weburl::form_urlencoded_parse(input);
  if (weburl::form_urlencoded_parse(weburl::form_urlencoded_serialize(pairs)) != pairs) {
    fail("form data does not round-trip", input);
  }

  // Sets that escape '%' round-trip exactly; the others keep existing escapes as they are.
  const std::string decoded = weburl::percent_decode(input);
  for (int set = 0; set <= static_cast<int>(weburl::EncodeSet::FormUrlencoded); ++set) {
    const auto s = static_cast<weburl::EncodeSet>(set);
    const bool escapes_percent = s == weburl::EncodeSet::Component || s == weburl::EncodeSet::FormUrlencoded;
    const auto back = weburl::percent_decode(weburl::percent_encode(input, s));
    if (back != (escapes_percent ? std::string(input) : decoded))
      fail("percent-decoding does not undo encoding", input);
  }

  if (const auto ascii = weburl::domain_to_ascii(input)) {
    if (weburl::domain_to_ascii(*ascii).value_or("") != *ascii)
      fail("domain_to_ascii is not idempotent", input);
  }
  return 0;
}
