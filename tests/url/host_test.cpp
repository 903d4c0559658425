// Hosts of the kinds the shell compares: lower-cased domains, trailing dots, IP literals.
#include <gtest/gtest.h>

#include "test_names.h"
#include "weburl/url.h"

namespace {

using weburl::HostType;
using weburl::Url;

// One URL to parse with the host string host() should return and the HostType host_type() should
// report.
struct HostCase {
  const char* input;
  const char* host;
  HostType type;
};
// GoogleTest calls PrintTo to show a parameter in a failure message; only the input URL is
// printed.
void PrintTo(const HostCase& c, std::ostream* os) {
  url_test::print_input(c.input, os);
}

class Hosts : public ::testing::TestWithParam<HostCase> {};

TEST_P(Hosts, SerializedHostAndType) {
  const auto url = Url::parse(GetParam().input);
  ASSERT_TRUE(url) << GetParam().input << ": " << url.error().message;
  EXPECT_EQ(url->host(), GetParam().host);
  EXPECT_EQ(url->host_type(), GetParam().type);
}

// Domains are lower-cased and percent-decoded, and trailing dots are kept, even two of them.
// Short, hex, octal and single-number IPv4 forms all normalize to dotted decimal; 2130706433 is
// 127 × 16777216 + 1. In IPv6 the first longest zero run is compressed, so 2001:db8:0:0:1:0:0:1
// becomes 2001:db8::1:0:0:1, and an embedded IPv4 becomes hex. A non-special scheme keeps its
// opaque host's case, and a file URL with localhost gets an empty host.
INSTANTIATE_TEST_SUITE_P(
    Urls, Hosts,
    ::testing::Values(HostCase{"https://APP.Kestrion.EXAMPLE/", "app.kestrion.example", HostType::Domain},
                      HostCase{"https://kestrion.example./", "kestrion.example.", HostType::Domain},
                      HostCase{"https://kestrion.example../", "kestrion.example..", HostType::Domain},
                      HostCase{"http://localhost:8080/", "localhost", HostType::Domain},
                      HostCase{"http://LocalHost/", "localhost", HostType::Domain},
                      HostCase{"http://%6C%6Fcalhost/", "localhost", HostType::Domain},
                      HostCase{"https://b\xC3\xBC"
                               "cher.example/",
                               "xn--bcher-kva.example", HostType::Domain},
                      HostCase{"https://xn--BCHER-kva.example/", "xn--bcher-kva.example", HostType::Domain},
                      HostCase{"https://\xEF\xBC\xA1\xE3\x80\x82"
                               "example/",
                               "a.example", HostType::Domain},
                      HostCase{"http://127.0.0.1/", "127.0.0.1", HostType::IPv4},
                      HostCase{"http://127.1/", "127.0.0.1", HostType::IPv4},
                      HostCase{"http://0x7f.0.0.1/", "127.0.0.1", HostType::IPv4},
                      HostCase{"http://2130706433/", "127.0.0.1", HostType::IPv4},
                      HostCase{"http://0177.0.0.1./", "127.0.0.1", HostType::IPv4},
                      HostCase{"http://[::1]/", "[::1]", HostType::IPv6},
                      HostCase{"http://[0:0:0:0:0:0:0:1]:8080/", "[::1]", HostType::IPv6},
                      HostCase{"http://[2001:DB8:0:0:1:0:0:1]/", "[2001:db8::1:0:0:1]", HostType::IPv6},
                      HostCase{"http://[::ffff:127.0.0.1]/", "[::ffff:7f00:1]", HostType::IPv6},
                      HostCase{"http://[1:2:3:4:5:6:7:8]/", "[1:2:3:4:5:6:7:8]", HostType::IPv6},
                      HostCase{"kestrion://Auth.Example/", "Auth.Example", HostType::Opaque},
                      HostCase{"kestrion://[::1]/", "[::1]", HostType::IPv6},
                      HostCase{"kestrion:///x", "", HostType::Empty},
                      HostCase{"file:///etc/hosts", "", HostType::Empty},
                      HostCase{"file://localhost/etc/hosts", "", HostType::Empty},
                      HostCase{"file://Server/share", "server", HostType::Domain}));

TEST(Hosts, NoHost) {
  for (const char* input : {"about:blank", "mailto:a@b.example", "sc:/x"}) {
    const auto url = Url::parse(input);
    ASSERT_TRUE(url) << input;
    EXPECT_EQ(url->host(), std::nullopt) << input;
    EXPECT_EQ(url->host_type(), HostType::None) << input;
  }
}

TEST(Hosts, NumbersThatAreNotAddresses) {
  // A last label that only looks numeric in part stays a domain; one that is numeric must be
  // a valid address.
  EXPECT_EQ(Url::parse("http://1.2.3.com/")->host_type(), HostType::Domain);
  // "0xg" is not a valid hex number, so the label is not numeric and the host stays a domain.
  EXPECT_EQ(Url::parse("http://0xg/")->host_type(), HostType::Domain);
  EXPECT_FALSE(Url::parse("http://1.2.3.4.5/"));
  // A last label made only of digits sends the whole host to IPv4 parsing, which "a.09" fails, so
  // the URL is refused rather than treated as a domain.
  EXPECT_FALSE(Url::parse("http://a.09/"));
  // Five parts are more than IPv4 allows, so this fails whatever the values of the parts.
  EXPECT_FALSE(Url::parse("http://256.256.256.256.256/"));
}

}  // namespace
