/*
 * Looks up configuration and embedded assets by key: windows by label through a linear scan that
 * returns the first match, asset entries through a map, and the CSP hashes of a page as a span
 * into the table. get copies plain entries out as they are and decompresses Brotli entries on
 * read.
 */
#include "fw/context.h"

#include "fw/support/brotli.h"
#include "fw/support/log.h"

namespace fw {

const WindowEntry* DesktopConfig::window(std::string_view label) const noexcept {
  for (const auto& w : windows) {
    if (w.label == label) return &w;
  }
  return nullptr;
}

const AssetEntry* AssetTable::entry(std::string_view key) const noexcept {
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second;
}

std::optional<std::string> AssetTable::get(std::string_view key) const {
  const AssetEntry* e = entry(key);
  if (e == nullptr) return std::nullopt;
  if (!e->brotli) return std::string(reinterpret_cast<const char*>(e->bytes.data()), e->bytes.size());
  auto plain = brotli_decompress(e->bytes);
  if (!plain) {
    // A corrupt compressed entry is logged and reported the same way as a missing key, so callers
    // cannot tell the two apart.
    log::error("fw", "asset {} does not decompress: {}", key, plain.error().message);
    return std::nullopt;
  }
  return std::move(*plain);
}

std::span<const CspHash> AssetTable::page_hashes(std::string_view key) const noexcept {
  auto it = page_hashes_.find(key);
  // A page with no recorded hashes yields an empty span rather than an error.
  if (it == page_hashes_.end()) return {};
  return it->second;
}

}  // namespace fw
