/*
 * Checks form_urlencoded_parse and form_urlencoded_serialize on splitting, decoding, invalid
 * UTF-8, escaping and a round trip through both.
 */
#include <gtest/gtest.h>

#include "weburl/url.h"

namespace {

using weburl::form_urlencoded_parse;
using weburl::form_urlencoded_serialize;
using weburl::FormPairs;

TEST(FormUrlencoded, ParseSplitsDecodesAndSkipsEmpty) {
  const FormPairs want{{"a", "1"}, {"b c", "x+y"}, {"d", ""}, {"", "e"}, {"f", "=g"}};
  // Traced: the empty segments between "&&" and after the last "&" are skipped, "d" without "="
  // gets an empty value, "=e" an empty name, and "f==g" splits at its first "=" into "f" and "=g".
  // "+" becomes a space, while "%2B" decodes to a literal "+".
  EXPECT_EQ(form_urlencoded_parse("a=1&b+c=x%2By&&d&=e&f==g&"), want);
  EXPECT_TRUE(form_urlencoded_parse("").empty());
  EXPECT_TRUE(form_urlencoded_parse("&&&").empty());
}

TEST(FormUrlencoded, InvalidUtf8BecomesReplacementCharacter) {
  const FormPairs got = form_urlencoded_parse("k%FF=%C3%A9%E2%82&x=%F0%9F%98");
  const FormPairs want{{"k\xEF\xBF\xBD", "\xC3\xA9\xEF\xBF\xBD"}, {"x", "\xEF\xBF\xBD"}};
  EXPECT_EQ(got, want);
  // A raw invalid byte counts the same as an escaped one; an overlong form too.
  EXPECT_EQ(form_urlencoded_parse("a=\xC0\xAF")[0].second, "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(FormUrlencoded, SerializeEscapesAllButUnreserved) {
  const FormPairs pairs{{"a b", "1&2=3"}, {"*-._", "~!\xC3\xA9"}, {"", ""}};
  // Space becomes "+", "&" and "=" are escaped, "*-._" stay literal, "~" and "!" are escaped, and
  // UTF-8 bytes are percent-encoded one by one; an empty pair still serializes as "=".
  EXPECT_EQ(form_urlencoded_serialize(pairs), "a+b=1%262%3D3&*-._=%7E%21%C3%A9&=");
  EXPECT_EQ(form_urlencoded_serialize({}), "");
}

TEST(FormUrlencoded, RoundTrip) {
  const FormPairs pairs{{"q", "caf\xC3\xA9 & cr\xC3\xA8me"}, {"code", "a+b/c=="}, {"empty", ""}};
  EXPECT_EQ(form_urlencoded_parse(form_urlencoded_serialize(pairs)), pairs);
}

}  // namespace
