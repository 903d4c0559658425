// Reading the update manifest.
#include <gtest/gtest.h>

#include "fw/updater/updater.h"

namespace fw::updater {
namespace {

// Optional fields, a prerelease version and two platforms all in one manifest.
TEST(Manifest, FullManifestParses) {
  const auto release = parse_manifest(R"({
    "version": "2.1.0-rc.1", "notes": "Nouveautés", "pub_date": "2025-03-01T10:00:00Z",
    "platforms": {
      "linux-x86_64": {"url": "https://d.example/a.tar.gz", "signature": "c2ln"},
      "darwin-x86_64": {"url": "https://d.example/a.app.tar.gz", "signature": "bWFj"}
    }})");
  ASSERT_TRUE(release) << release.error().message;
  EXPECT_EQ(release->version.to_string(), "2.1.0-rc.1");
  EXPECT_EQ(release->notes, "Nouveautés");
  EXPECT_EQ(release->pub_date, "2025-03-01T10:00:00Z");
  // Platforms are keyed by their name, and each keeps its own url and signature.
  ASSERT_EQ(release->platforms.size(), 2u);
  EXPECT_EQ(release->platforms.at("linux-x86_64").url, "https://d.example/a.tar.gz");
  EXPECT_EQ(release->platforms.at("darwin-x86_64").signature, "bWFj");
}

TEST(Manifest, NotesAndDateAreOptional) {
  const auto release = parse_manifest(R"({"version": "1.0.1", "platforms": {}})");
  ASSERT_TRUE(release) << release.error().message;
  // Missing notes and date give empty optionals, not an error.
  EXPECT_FALSE(release->notes);
  EXPECT_FALSE(release->pub_date);
}

// Each text fails as a whole. The cases are: broken JSON, data after the object, a non-object top
// level, a missing or non-string version, a version with only two parts, no platforms, and notes
// of the wrong type.
TEST(Manifest, MalformedManifestsAreRefused) {
  const struct {
    const char* name;
    const char* text;
  } cases[] = {
      {"not JSON", "{\"version\": "},
      {"trailing data", R"({"version": "1.0.1", "platforms": {}} x)"},
      {"array", "[]"},
      {"no version", R"({"platforms": {}})"},
      {"version not a string", R"({"version": 2, "platforms": {}})"},
      {"version not semantic", R"({"version": "2.0", "platforms": {}})"},
      {"no platforms", R"({"version": "1.0.1"})"},
      {"notes not a string", R"({"version": "1.0.1", "notes": [], "platforms": {}})"},
  };
  for (const auto& c : cases) EXPECT_FALSE(parse_manifest(c.text)) << c.name;
}

// A bad platform entry does not fail the parse. It moves to malformed_platforms with a message
// naming the platform and the missing or mistyped field, and valid entries stay usable.
TEST(Manifest, MalformedPlatformEntriesAreSetApartWithTheirReason) {
  const auto release = parse_manifest(R"({"version": "1.0.1", "platforms": {
      "linux-x86_64": {"url": "https://d.example/a.tar.gz", "signature": "c2ln"},
      "darwin-x86_64": {"url": "https://d.example/a"},
      "windows-x86_64": {"url": 1, "signature": "x"},
      "linux-aarch64": "https://d.example/b"}})");
  ASSERT_TRUE(release) << release.error().message;
  ASSERT_EQ(release->platforms.size(), 1u);
  EXPECT_EQ(release->platforms.at("linux-x86_64").url, "https://d.example/a.tar.gz");
  ASSERT_EQ(release->malformed_platforms.size(), 3u);
  EXPECT_EQ(release->malformed_platforms.at("darwin-x86_64"),
            "the manifest's platform \"darwin-x86_64\" has no string \"signature\"");
  EXPECT_EQ(release->malformed_platforms.at("windows-x86_64"),
            "the manifest's platform \"windows-x86_64\" has no string \"url\"");
  EXPECT_EQ(release->malformed_platforms.at("linux-aarch64"),
            "the manifest's platform \"linux-aarch64\" is not an object");
}

// A prerelease ranks below its release. Build metadata does not count, so 1.0.0+build.7 is not
// newer than 1.0.0. Parts compare as numbers, so 1.10.0 beats 1.9.0.
TEST(DefaultVersionRule, OnlyAGreaterVersionIsAnUpdate) {
  const struct {
    const char* running;
    const char* announced;
    bool update;
  } cases[] = {
      {"1.0.0", "1.0.1", true},      {"1.0.0", "1.0.0", false},      {"1.2.0", "1.1.9", false},
      {"1.0.0-rc.1", "1.0.0", true}, {"1.0.0", "1.0.0-rc.1", false}, {"1.0.0", "1.0.0+build.7", false},
      {"1.9.0", "1.10.0", true},
  };
  for (const auto& c : cases) {
    RemoteRelease release;
    // Every version in the table is valid, so value() does not throw.
    release.version = SemVer::parse(c.announced).value();
    EXPECT_EQ(announced_is_newer(SemVer::parse(c.running).value(), release), c.update)
        << c.running << " -> " << c.announced;
  }
}

}  // namespace
}  // namespace fw::updater
