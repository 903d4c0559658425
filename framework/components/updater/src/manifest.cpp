/*
 * Parses an update manifest from JSON text into a RemoteRelease, reporting problems as errors
 * rather than exceptions. The manifest must be a JSON object with a string "version" that parses
 * as a semantic version and an object "platforms". "notes" and "pub_date" are optional strings.
 * Each platform entry is parsed on its own: a bad entry is recorded in malformed_platforms instead
 * of failing the whole manifest, so the other platforms stay usable.
 */
#include <string>

#include "fw/support/json.h"
#include "fw/updater/updater.h"

namespace fw::updater {
namespace {

// An absent key and an explicit JSON null both give an empty optional; any other non-string value
// is an error.
Result<std::optional<std::string>> optional_string(const Json& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return error("the manifest's \"{}\" is not a string", key);
  return std::optional<std::string>(it->get<std::string>());
}

Result<PlatformAsset> parse_asset(const std::string& platform, const Json& entry) {
  if (!entry.is_object()) return error("the manifest's platform \"{}\" is not an object", platform);
  PlatformAsset asset;
  // Both "url" and "signature" are required strings. The loop writes each one through a pointer
  // into the asset and stops at the first key that is missing or not a string.
  for (auto [key, out] : {std::pair{"url", &asset.url}, std::pair{"signature", &asset.signature}}) {
    const auto it = entry.find(key);
    if (it == entry.end() || !it->is_string()) {
      return error("the manifest's platform \"{}\" has no string \"{}\"", platform, key);
    }
    *out = it->get<std::string>();
  }
  return asset;
}

}  // namespace

Result<RemoteRelease> parse_manifest(std::string_view json_text) {
  auto json = parse_json_strict(json_text);
  if (!json) return error("the manifest is not JSON: {}", json.error().message);
  if (!json->is_object()) return error("the manifest is not a JSON object");

  RemoteRelease release;
  const auto version = json->find("version");
  if (version == json->end() || !version->is_string()) {
    return error("the manifest has no string \"version\"");
  }
  // The version must be a string before SemVer parsing, so a number such as 1.2 is refused with
  // the "no string" message above.
  auto semver = SemVer::parse(version->get_ref<const std::string&>());
  if (!semver) {
    return error("the manifest's version \"{}\" is not a semantic version: {}",
                 version->get_ref<const std::string&>(), semver.error().message);
  }
  release.version = std::move(*semver);

  auto notes = optional_string(*json, "notes");
  if (!notes) return std::unexpected(std::move(notes.error()));
  release.notes = std::move(*notes);
  auto pub_date = optional_string(*json, "pub_date");
  if (!pub_date) return std::unexpected(std::move(pub_date.error()));
  release.pub_date = std::move(*pub_date);

  const auto platforms = json->find("platforms");
  if (platforms == json->end() || !platforms->is_object()) {
    return error("the manifest has no object \"platforms\"");
  }
  // One bad platform does not fail the manifest. For example, an entry with a "url" but no
  // "signature" lands in malformed_platforms with the message from parse_asset, and the other
  // platforms still appear in release.platforms.
  for (const auto& [name, entry] : platforms->items()) {
    auto asset = parse_asset(name, entry);
    if (asset) {
      release.platforms.emplace(name, std::move(*asset));
    } else {
      release.malformed_platforms.emplace(name, std::move(asset.error().message));
    }
  }
  return release;
}

}  // namespace fw::updater
