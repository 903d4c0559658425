/*
 * Tests fw::SemVer::parse, to_string, compare and the comparison operators against the Semantic
 * Versioning grammar and precedence rules. Parsing splits the three core numbers, dot-separated
 * pre-release identifiers and build identifiers. It rejects leading zeros in numbers, empty
 * identifiers, characters other than ASCII letters, digits and hyphen, and values beyond 64 bits.
 * Precedence ignores build metadata, while equality does not.
 */
#include "fw/support/semver.h"

#include <gtest/gtest.h>

namespace {

using fw::SemVer;

// Records a failure with the parse error but returns a default SemVer, so the caller's checks
// still run instead of stopping on an empty result.
SemVer must_parse(std::string_view text) {
  auto v = SemVer::parse(text);
  EXPECT_TRUE(v.has_value()) << text << ": " << (v ? "" : v.error().message);
  return v.value_or(SemVer{});
}

TEST(SemVer, ParsesAllParts) {
  const SemVer v = must_parse("1.22.333-alpha.7.x-y+build.005.sha-1");
  EXPECT_EQ(v.major, 1u);
  EXPECT_EQ(v.minor, 22u);
  EXPECT_EQ(v.patch, 333u);
  EXPECT_EQ(v.pre_release, (std::vector<std::string>{"alpha", "7", "x-y"}));
  EXPECT_EQ(v.build, (std::vector<std::string>{"build", "005", "sha-1"}));
}

TEST(SemVer, FormatsBackToTheSameText) {
  for (const char* text :
       {"0.0.0", "1.1.0", "10.20.30", "1.0.0-alpha", "1.0.0-0.3.7", "1.0.0-x.7.z.92", "1.0.0+20130313144700",
        "1.0.0-beta+exp.sha.5114f85", "1.0.0-alpha-a.b-c", "18446744073709551615.0.0"}) {
    EXPECT_EQ(must_parse(text).to_string(), text);
  }
}

TEST(SemVer, RejectsInvalidText) {
  for (const char* text : {"",
                           "1",
                           "1.0",
                           "1.0.0.0",
                           "v1.0.0",
                           "01.0.0",
                           "1.02.0",
                           "1.0.00",
                           "1.0.0-",
                           "1.0.0+",
                           "1.0.0-01",
                           "1.0.0-alpha..1",
                           "1.0.0-alpha_1",
                           "1.0.0+build..1",
                           "1.0.0 ",
                           " 1.0.0",
                           "1.0.0-é",
                           "-1.0.0",
                           "1.-1.0",
                           "1..0",
                           "a.b.c",
                           "18446744073709551616.0.0",
                           "1.0.0+a+b"}) {
    EXPECT_FALSE(SemVer::parse(text).has_value()) << '"' << text << '"';
  }
}

TEST(SemVer, LeadingZeroAllowedInBuildAndAlphanumericPreRelease) {
  // An identifier containing a letter is alphanumeric, so it may start with 0; the purely numeric
  // "01" is rejected.
  EXPECT_TRUE(SemVer::parse("1.0.0-0alpha").has_value());
  EXPECT_TRUE(SemVer::parse("1.0.0-alpha.0").has_value());
  EXPECT_TRUE(SemVer::parse("1.0.0+001").has_value());
}

TEST(SemVer, PrecedenceFollowsTheSemVerExamples) {
  const std::vector<std::string> ordered = {
      "0.9.9",      "1.0.0-0",      "1.0.0-alpha",   "1.0.0-alpha.1", "1.0.0-alpha.beta",
      "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",    "1.0.0",
      "1.0.1",      "1.1.0",        "1.10.0",        "2.0.0",         "10.0.0"};
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    // Compares every ordered pair both ways: a<b must hold exactly when i<j, and compare returns 0
    // only for the same index.
    for (std::size_t j = 0; j < ordered.size(); ++j) {
      const auto a = must_parse(ordered[i]);
      const auto b = must_parse(ordered[j]);
      EXPECT_EQ(a < b, i < j) << ordered[i] << " vs " << ordered[j];
      EXPECT_EQ(a.compare(b) == 0, i == j) << ordered[i] << " vs " << ordered[j];
    }
  }
}

TEST(SemVer, LongNumericIdentifiersCompareByValue) {
  // These values exceed 64 bits, yet they must compare by numeric value, and a numeric identifier
  // ranks below an alphanumeric one.
  EXPECT_LT(must_parse("1.0.0-99999999999999999999"), must_parse("1.0.0-100000000000000000000"));
  EXPECT_LT(must_parse("1.0.0-99999999999999999999"), must_parse("1.0.0-a"));
}

TEST(SemVer, BuildMetadataIgnoredByPrecedenceButNotByEquality) {
  const auto a = must_parse("1.0.0+a");
  const auto b = must_parse("1.0.0+b");
  // compare returns std::weak_ordering; versions that differ only in build metadata are
  // equivalent.
  EXPECT_EQ(a.compare(b), std::weak_ordering::equivalent);
  EXPECT_FALSE(a < b);
  EXPECT_FALSE(b < a);
  // operator== still sees the differing build identifiers.
  EXPECT_NE(a, b);
  EXPECT_EQ(a, must_parse("1.0.0+a"));
}

}  // namespace
