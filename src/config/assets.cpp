/*
 * Builds the asset table from the generated rows, each key mapping to its stored bytes,
 * compression flag and MIME type, plus the script hashes of its page.
 */
#include "config/assets.h"

#include "config/generated_tables.h"

namespace kestrion::config {

fw::AssetTable compiled_asset_table() {
  std::map<std::string, fw::AssetEntry, std::less<>> entries;
  std::map<std::string, std::vector<fw::CspHash>, std::less<>> page_hashes;
  for (const auto& asset : generated::kAssets) {
    entries.emplace(std::string(asset.key), fw::AssetEntry{asset.bytes, asset.brotli, asset.mime_type});
    std::vector<fw::CspHash> hashes;
    for (const auto hash : asset.script_hashes)
      hashes.push_back({fw::CspHashKind::Script, std::string(hash)});
    // A page without hashes gets no entry at all rather than an empty list.
    if (!hashes.empty()) page_hashes.emplace(std::string(asset.key), std::move(hashes));
  }
  return fw::AssetTable(std::move(entries), std::move(page_hashes));
}

}  // namespace kestrion::config
