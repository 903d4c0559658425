// Parsing as the shell uses it: components, relative references, errors, odd bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "test_names.h"
#include "weburl/url.h"

namespace {

using weburl::HostType;
using weburl::Url;

struct Components {
  const char* input;
  const char* href;
  const char* scheme;
  const char* host;  // nullptr: no host
  const char* path;
  const char* query;     // nullptr: none
  const char* fragment;  // nullptr: none
};
void PrintTo(const Components& c, std::ostream* os) {
  url_test::print_input(c.input, os);
}

class ParseComponents : public ::testing::TestWithParam<Components> {};

TEST_P(ParseComponents, SplitsAndSerializes) {
  const Components& c = GetParam();
  const auto url = Url::parse(c.input);
  ASSERT_TRUE(url) << c.input << ": " << url.error().message;
  EXPECT_EQ(url->href(), c.href);
  EXPECT_EQ(url->scheme(), c.scheme);
  if (c.host) {
    EXPECT_EQ(url->host(), std::optional<std::string_view>(c.host));
  } else {
    EXPECT_EQ(url->host(), std::nullopt);
  }
  EXPECT_EQ(url->path(), c.path);
  EXPECT_EQ(url->query(), c.query ? std::optional<std::string_view>(c.query) : std::nullopt);
  EXPECT_EQ(url->fragment(), c.fragment ? std::optional<std::string_view>(c.fragment) : std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Urls, ParseComponents,
    ::testing::Values(
        Components{"HTTPS://App.Kestrion.Example/Path/To?Q=1#Frag",
                   "https://app.kestrion.example/Path/To?Q=1#Frag", "https", "app.kestrion.example",
                   "/Path/To", "Q=1", "Frag"},
        Components{"https://kestrion.example.", "https://kestrion.example./", "https", "kestrion.example.",
                   "/", nullptr, nullptr},
        Components{"  https://a.example/x y\t\n ", "https://a.example/x%20y", "https", "a.example", "/x%20y",
                   nullptr, nullptr},
        Components{"https://a.example/a/./b/../c/%2e%2E/d", "https://a.example/a/d", "https", "a.example",
                   "/a/d", nullptr, nullptr},
        Components{"https://a.example?", "https://a.example/?", "https", "a.example", "/", "", nullptr},
        Components{"kestrion://auth/callback?code=a%20b&state=s",
                   "kestrion://auth/callback?code=a%20b&state=s", "kestrion", "auth", "/callback",
                   "code=a%20b&state=s", nullptr},
        Components{"Kestrion-Chrome://localhost/", "kestrion-chrome://localhost/", "kestrion-chrome",
                   "localhost", "/", nullptr, nullptr},
        Components{"about:blank", "about:blank", "about", nullptr, "blank", nullptr, nullptr},
        Components{"mailto:someone@example.com?subject=Hi there",
                   "mailto:someone@example.com?subject=Hi%20there", "mailto", nullptr, "someone@example.com",
                   "subject=Hi%20there", nullptr},
        Components{"tel:+33 1 23", "tel:+33 1 23", "tel", nullptr, "+33 1 23", nullptr, nullptr},
        Components{"data:text/plain,a b#x", "data:text/plain,a b#x", "data", nullptr, "text/plain,a b",
                   nullptr, "x"},
        Components{"file:///tmp/a b", "file:///tmp/a%20b", "file", "", "/tmp/a%20b", nullptr, nullptr},
        Components{"javascript:alert(1)", "javascript:alert(1)", "javascript", nullptr, "alert(1)", nullptr,
                   nullptr},
        Components{"sc:/.//x", "sc:/.//x", "sc", nullptr, "//x", nullptr, nullptr}));

TEST(Parse, Credentials) {
  const auto url = Url::parse("https://us%20er:p@ss:w@h.example/");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->username(), "us%20er");
  EXPECT_EQ(url->password(), "p%40ss%3Aw");
  EXPECT_EQ(url->host(), "h.example");
  EXPECT_EQ(url->href(), "https://us%20er:p%40ss%3Aw@h.example/");

  const auto empty = Url::parse("https://:@h.example/");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->href(), "https://h.example/");
  EXPECT_EQ(empty->username(), "");
  EXPECT_EQ(empty->password(), "");
}

struct PortCase {
  const char* input;
  std::optional<std::uint16_t> port;
  std::optional<std::uint16_t> port_or_default;
};
void PrintTo(const PortCase& c, std::ostream* os) {
  url_test::print_input(c.input, os);
}

class Ports : public ::testing::TestWithParam<PortCase> {};

TEST_P(Ports, ExplicitAndDefault) {
  const auto url = Url::parse(GetParam().input);
  ASSERT_TRUE(url) << GetParam().input;
  EXPECT_EQ(url->port(), GetParam().port);
  EXPECT_EQ(url->port_or_default(), GetParam().port_or_default);
}

INSTANTIATE_TEST_SUITE_P(Urls, Ports,
                         ::testing::Values(PortCase{"https://a.example/", std::nullopt, 443},
                                           PortCase{"https://a.example:443/", std::nullopt, 443},
                                           PortCase{"https://localhost:47443", 47443, 47443},
                                           PortCase{"http://a.example:0080/", std::nullopt, 80},
                                           PortCase{"http://a.example:8080/", 8080, 8080},
                                           PortCase{"ws://a.example/", std::nullopt, 80},
                                           PortCase{"wss://a.example/", std::nullopt, 443},
                                           PortCase{"ftp://a.example/", std::nullopt, 21},
                                           PortCase{"kestrion://x/", std::nullopt, std::nullopt},
                                           PortCase{"kestrion://x:80/", 80, 80},
                                           PortCase{"file:///x", std::nullopt, std::nullopt}));

TEST(DefaultPort, SpecialSchemesOnly) {
  EXPECT_EQ(weburl::default_port("http"), 80);
  EXPECT_EQ(weburl::default_port("https"), 443);
  EXPECT_EQ(weburl::default_port("ws"), 80);
  EXPECT_EQ(weburl::default_port("wss"), 443);
  EXPECT_EQ(weburl::default_port("ftp"), 21);
  EXPECT_EQ(weburl::default_port("file"), std::nullopt);
  EXPECT_EQ(weburl::default_port("HTTP"), std::nullopt);  // callers pass the parser's lower case
  EXPECT_EQ(weburl::default_port("kestrion"), std::nullopt);
}

TEST(Origin, TupleOrNull) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://App.Example:443/x?y#z", "https://app.example"},
      {"https://app.example:8443/", "https://app.example:8443"},
      {"http://[::1]:8080/", "http://[::1]:8080"},
      {"ws://h.example/", "ws://h.example"},
      {"ftp://h.example:21/", "ftp://h.example"},
      {"blob:https://app.example:444/uuid", "https://app.example:444"},
      {"blob:kestrion:x", "null"},
      {"blob:ftp://h.example/", "null"},
      {"file:///tmp/x", "null"},
      {"kestrion-chrome://localhost/", "null"},
      {"about:blank", "null"},
      {"data:text/html,x", "null"},
  };
  for (const auto& [input, origin] : cases) {
    const auto url = Url::parse(input);
    ASSERT_TRUE(url) << input;
    EXPECT_EQ(url->origin(), origin) << input;
  }
}

TEST(Parse, RelativeToBase) {
  const auto base = Url::parse("https://app.example/a/b?q#f");
  ASSERT_TRUE(base);
  const std::pair<const char*, const char*> cases[] = {
      {"c", "https://app.example/a/c"},
      {"../c", "https://app.example/c"},
      {"../../../c", "https://app.example/c"},
      {"/c", "https://app.example/c"},
      {"?x", "https://app.example/a/b?x"},
      {"#y", "https://app.example/a/b?q#y"},
      {"", "https://app.example/a/b?q"},
      {"//other.example/x", "https://other.example/x"},
      {"\\\\other.example\\x", "https://other.example/x"},
      {"http:c", "http://c/"},
      {"https:c", "https://app.example/a/c"},
      {"kestrion://auth", "kestrion://auth"},
  };
  for (const auto& [input, href] : cases) {
    const auto url = Url::parse(input, &*base);
    ASSERT_TRUE(url) << input << ": " << url.error().message;
    EXPECT_EQ(url->href(), href) << input;
  }
  // The text overload parses the base first.
  const auto viaText = Url::parse("../c", "https://app.example/a/b");
  ASSERT_TRUE(viaText);
  EXPECT_EQ(viaText->href(), "https://app.example/c");
  EXPECT_FALSE(Url::parse("c", "not a url"));
}

TEST(Parse, OpaqueBaseTakesOnlyAFragment) {
  const auto base = Url::parse("about:blank");
  ASSERT_TRUE(base);
  const auto frag = Url::parse("#top", &*base);
  ASSERT_TRUE(frag);
  EXPECT_EQ(frag->href(), "about:blank#top");
  EXPECT_FALSE(Url::parse("x", &*base));
}

TEST(Parse, Failures) {
  const char* inputs[] = {
      "",                      // nothing, no base
      "app.example/path",      // relative without a base
      "https://",              // special scheme needs a host
      "https://user@/x",       // credentials without a host
      "http://exa mple.com/",  // space in a domain
      "http://a<b/",           // forbidden host code point
      "https://[::1/",         // unclosed IPv6
      "https://[::1::2]/",     // two compressions
      "https://[1:2:3:4:5:6:7:8:9]/",
      "http://a.example:99999/",  // port out of range
      "http://a.example:8o/",     // port not a number
      "http://1.2.3.256/",        // IPv4 part out of range
      "http://0x100000000/",      // IPv4 number out of range
      "https://%00/",             // escaped NUL in a domain
      "https://\xFF/",            // invalid UTF-8 in a domain
      "https://\xC2\xAD/",        // maps to nothing (soft hyphen)
      "sc://:8/",                 // port without a host
      "sc://a b/",                // space in an opaque host
  };
  for (const char* input : inputs) {
    const auto url = Url::parse(input);
    ASSERT_FALSE(url) << "\"" << input << "\" parsed as " << url->href();
    EXPECT_FALSE(url.error().message.empty()) << input;
  }
}

TEST(Parse, BytesThatAreNotUtf8AreEscapedNotDecoded) {
  const auto url = Url::parse(std::string("https://a.example/\xFF\xC3?\x80#\xE2\x82"));
  ASSERT_TRUE(url);
  EXPECT_EQ(url->href(), "https://a.example/%FF%C3?%80#%E2%82");
  const auto opaque = Url::parse(std::string("sc://\xFE/"));
  ASSERT_TRUE(opaque);
  EXPECT_EQ(opaque->host(), "%FE");
}

TEST(Parse, EmbeddedNulIsData) {
  const auto url = Url::parse(std::string("https://a.example/a\0b", 21));
  ASSERT_TRUE(url);
  EXPECT_EQ(url->path(), "/a%00b");
}

TEST(Parse, EqualityComparesSerialization) {
  EXPECT_EQ(*Url::parse("HTTPS://A.example:443/"), *Url::parse("https://a.example/"));
  EXPECT_FALSE(*Url::parse("https://a.example/") == *Url::parse("https://a.example/#"));
}

// Deterministic pseudo-random inputs from an alphabet of troublemakers: parsing never crashes,
// and whatever parses serializes to a URL that parses to itself.
TEST(Parse, RandomInputsRoundTrip) {
  static const char* const kPieces[] = {"http:",
                                        "https:",
                                        "file:",
                                        "sc:",
                                        "blob:",
                                        "/",
                                        "//",
                                        "\\",
                                        "?",
                                        "#",
                                        "@",
                                        ":",
                                        "[",
                                        "]",
                                        "::",
                                        ".",
                                        "..",
                                        "%2e",
                                        "%",
                                        "%41",
                                        "%zz",
                                        "a",
                                        "Z",
                                        "0",
                                        "0x",
                                        "1.2.3.4",
                                        "255",
                                        " ",
                                        "\t",
                                        "\x01",
                                        "\x7f",
                                        "\xC3\xA9",
                                        "\xFF",
                                        "xn--",
                                        "\xE3\x80\x82",
                                        "C:",
                                        "|",
                                        "localhost",
                                        "\xE2\x80\xA0",
                                        "-"};
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  int parsed = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string input;
    const int pieces = static_cast<int>(next() % 12);
    for (int k = 0; k < pieces; ++k) input += kPieces[next() % std::size(kPieces)];
    const auto url = Url::parse(input);
    if (!url) continue;
    ++parsed;
    const auto again = Url::parse(url->href());
    ASSERT_TRUE(again) << "input " << ::testing::PrintToString(input) << " gave " << url->href();
    ASSERT_EQ(again->href(), url->href()) << "input " << ::testing::PrintToString(input);
  }
  EXPECT_GT(parsed, 1000);  // the alphabet must keep producing URLs for this to mean anything
}

}  // namespace
