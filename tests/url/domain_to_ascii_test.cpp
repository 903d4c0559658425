// domain_to_ascii on its own: ASCII fast path, IDNA through libidn2, strict mode, errors.
#include <gtest/gtest.h>

#include "weburl/url.h"

namespace {

using weburl::domain_to_ascii;

TEST(DomainToAscii, AsciiIsLowerCasedOnly) {
  EXPECT_EQ(domain_to_ascii("App.Kestrion.EXAMPLE").value(), "app.kestrion.example");
  EXPECT_EQ(domain_to_ascii("a_b--c.-x-.").value(), "a_b--c.-x-.");
  // An ASCII domain is not checked for Punycode validity.
  EXPECT_EQ(domain_to_ascii("XN--a.example").value(), "xn--a.example");
}

TEST(DomainToAscii, InternationalLabels) {
  EXPECT_EQ(domain_to_ascii("B\xC3\xBC"
                            "cher.DE")
                .value(),
            "xn--bcher-kva.de");
  EXPECT_EQ(domain_to_ascii("fa\xC3\x9F.de").value(), "xn--fa-hia.de");  // non-transitional
  EXPECT_EQ(domain_to_ascii("a\xC2\xAD"
                            "b.example")
                .value(),
            "ab.example");  // ignored code point
  // Symbols UTS #46 allows, hyphens anywhere and over-long labels all pass.
  EXPECT_EQ(domain_to_ascii("\xE2\x99\xA5.example").value(), "xn--g6h.example");
  EXPECT_EQ(domain_to_ascii("-\xE2\x80\xA0").value(), "xn----xhn");
  EXPECT_EQ(domain_to_ascii("xn--zca.\xC3\x9F").value(), "xn--zca.xn--zca");
}

TEST(DomainToAscii, Failures) {
  EXPECT_FALSE(domain_to_ascii(""));
  EXPECT_FALSE(domain_to_ascii("\xFF.example"));  // invalid UTF-8
  EXPECT_FALSE(domain_to_ascii("a b.example"));   // forbidden code point
  EXPECT_FALSE(domain_to_ascii("a%b"));
  EXPECT_FALSE(domain_to_ascii(std::string("a\0b", 3)));  // NUL
  EXPECT_FALSE(domain_to_ascii("\xC2\xAD"));              // maps to nothing
  EXPECT_FALSE(domain_to_ascii("\xEF\xBF\xBD.com"));      // U+FFFD is disallowed
  EXPECT_FALSE(domain_to_ascii("\xE2\x80\x8D.example"));  // lone ZWJ (CheckJoiners)
  EXPECT_FALSE(
      domain_to_ascii("\xD9\x8A"
                      "a"));                        // Arabic then Latin (CheckBidi)
  EXPECT_FALSE(domain_to_ascii("xn--a.\xC3\x9F"));  // bad Punycode in a non-ASCII domain
  EXPECT_FALSE(
      domain_to_ascii("www.lookout.net\xE2\xA9\xB4"
                      "80"));  // maps to "::="
}

TEST(DomainToAscii, LongLabelsPassUpToAResourceBound) {
  // Longer than DNS allows is fine when not strict...
  const std::string dagger = "\xE2\x80\xA0";
  EXPECT_TRUE(domain_to_ascii(std::string(100, 'x') + dagger + ".example"));
  // ...but a label of kilobytes would take quadratic time to encode: it fails instead.
  std::string huge;
  for (int i = 0; i < 2000; ++i) huge += "a" + dagger;
  EXPECT_FALSE(domain_to_ascii(huge + ".example"));
}

TEST(DomainToAscii, StrictAddsStd3AndLengthRules) {
  EXPECT_TRUE(domain_to_ascii("a_b.example", false));
  EXPECT_FALSE(domain_to_ascii("a_b.example", true));
  EXPECT_EQ(domain_to_ascii("Example.COM.", true).value(), "example.com.");
  const std::string label63(63, 'a');
  EXPECT_TRUE(domain_to_ascii(label63 + ".example", true));
  EXPECT_FALSE(domain_to_ascii(label63 + "a.example", true));
  EXPECT_TRUE(domain_to_ascii(label63 + "a.example", false));
  EXPECT_FALSE(domain_to_ascii("a..example", true));
  EXPECT_EQ(domain_to_ascii("b\xC3\xBC"
                            "cher.de",
                            true)
                .value(),
            "xn--bcher-kva.de");
}

}  // namespace
