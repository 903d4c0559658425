// The update manifest. Any bytes:
//  - an accepted manifest is strict JSON and an object;
//  - its release written back as a manifest reads back as the same release;
//  - this build's platform, when the release names it, has the URL and signature strings
//    exactly as the JSON gives them.
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "fw/support/json.h"
#include "fw/updater/updater.h"

namespace {

fw::Json manifest_of(const fw::updater::RemoteRelease& release) {
  fw::Json json = fw::Json::object();
  json["version"] = release.version.to_string();
  if (release.notes) json["notes"] = *release.notes;
  if (release.pub_date) json["pub_date"] = *release.pub_date;
  fw::Json platforms = fw::Json::object();
  for (const auto& [name, asset] : release.platforms) {
    platforms[name] = fw::Json{{"url", asset.url}, {"signature", asset.signature}};
  }
  json["platforms"] = std::move(platforms);
  return json;
}

bool same_release(const fw::updater::RemoteRelease& a, const fw::updater::RemoteRelease& b) {
  if (!(a.version == b.version) || a.notes != b.notes || a.pub_date != b.pub_date) return false;
  if (a.platforms.size() != b.platforms.size()) return false;
  for (const auto& [name, asset] : a.platforms) {
    const auto it = b.platforms.find(name);
    if (it == b.platforms.end() || it->second.url != asset.url || it->second.signature != asset.signature)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto release = fw::updater::parse_manifest(input);
  if (!release) return 0;

  const auto json = fw::parse_json_strict(input);
  fuzz::check(json && json->is_object(), "a manifest that is not a strict JSON object was accepted", input);

  const auto again = fw::updater::parse_manifest(fw::to_compact_json(manifest_of(*release)));
  fuzz::check(again && same_release(*again, *release), "a release does not read back from its manifest",
              input);

  // As platform_key() spells it (that function lives with the network code, not built here).
  const std::string platform =
      std::string(fw::updater::target_os) + "-" + std::string(fw::updater::target_arch);
  if (const auto mine = release->platforms.find(platform); mine != release->platforms.end()) {
    const auto& entry = (*json)["platforms"][platform];
    fuzz::check(entry.is_object() && entry.value("url", std::string()) == mine->second.url &&
                    entry.value("signature", std::string()) == mine->second.signature,
                "this platform's asset is not the manifest's", input);
  }
  return 0;
}
