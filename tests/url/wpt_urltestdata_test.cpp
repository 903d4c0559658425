// Every entry of WPT's urltestdata.json: parse (with its base) and compare each component the
// way the URL API exposes it; failure entries must not parse.
#include <gtest/gtest.h>

#include "weburl/url.h"
#include "wpt_judge.h"
#include "wpt_support.h"

namespace {

using nlohmann::json;

std::string text_of(const json& j, const char* key) {
  return j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
}

std::string key_of(const json& j) {
  std::string key = text_of(j, "input");
  if (j.contains("base") && j["base"].is_string()) key += " against " + j["base"].get<std::string>();
  return key;
}

// The URL API's views of a parsed URL.
std::string api_host(const weburl::Url& u) {
  if (!u.host()) return "";
  std::string h(*u.host());
  if (u.port()) h += ":" + std::to_string(*u.port());
  return h;
}
std::string api_search(const weburl::Url& u) {
  return u.query() && !u.query()->empty() ? "?" + std::string(*u.query()) : "";
}
std::string api_hash(const weburl::Url& u) {
  return u.fragment() && !u.fragment()->empty() ? "#" + std::string(*u.fragment()) : "";
}

class UrlTestData : public ::testing::TestWithParam<wpt::Case> {};

TEST_P(UrlTestData, Parses) {
  const json& e = GetParam().data;
  ASSERT_FALSE(e.contains("load_error")) << "cannot load " << e["load_error"];
  const std::string input = text_of(e, "input");
  wpt::Mismatches m;

  std::expected<weburl::Url, weburl::ParseError> url = std::unexpected(weburl::ParseError{"unset"});
  if (e.contains("base") && e["base"].is_string()) {
    url = weburl::Url::parse(input, e["base"].get<std::string>());
  } else {
    url = weburl::Url::parse(input);
  }

  if (e.value("failure", false)) {
    if (url) m.note("parses to " + wpt::show(url->href()) + " but must fail");
  } else if (!url) {
    m.note("fails (" + url.error().message + ") but must give " + wpt::show(text_of(e, "href")));
  } else {
    const weburl::Url& u = *url;
    m.expect("href", u.href(), text_of(e, "href"));
    m.expect("protocol", std::string(u.scheme()) + ":", text_of(e, "protocol"));
    m.expect("username", std::string(u.username()), text_of(e, "username"));
    m.expect("password", std::string(u.password()), text_of(e, "password"));
    m.expect("host", api_host(u), text_of(e, "host"));
    m.expect("hostname", std::string(u.host().value_or("")), text_of(e, "hostname"));
    m.expect("port", u.port() ? std::to_string(*u.port()) : "", text_of(e, "port"));
    m.expect("pathname", std::string(u.path()), text_of(e, "pathname"));
    m.expect("search", api_search(u), text_of(e, "search"));
    m.expect("hash", api_hash(u), text_of(e, "hash"));
    if (e.contains("origin")) m.expect("origin", u.origin(), text_of(e, "origin"));
    if (e.contains("searchParams")) {
      const auto pairs = weburl::form_urlencoded_parse(u.query().value_or(""));
      m.expect("searchParams", weburl::form_urlencoded_serialize(pairs), text_of(e, "searchParams"));
    }
    // What we print must read back as itself.
    const auto again = weburl::Url::parse(u.href());
    if (!again) {
      m.note("href does not parse again: " + again.error().message);
    } else {
      m.expect("href parsed again", again->href(), u.href());
    }
  }
  wpt::judge("urltestdata", key_of(e), m);
}

INSTANTIATE_TEST_SUITE_P(Wpt, UrlTestData, ::testing::ValuesIn(wpt::load_cases("urltestdata.json", "u")),
                         [](const auto& info) { return info.param.name; });

}  // namespace
