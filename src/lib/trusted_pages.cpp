/*
 * Collects the remote URL patterns granted in an ACL table and turns them into a predicate over
 * page URLs. remote_patterns feeds trusted_remote_pages, and the predicate keeps its own shared
 * list, so the table need not outlive it.
 */
#include "lib/trusted_pages.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace kestrion::lib {

std::vector<fw::UrlPattern> remote_patterns(const fw::AclTable& table) {
  std::vector<fw::UrlPattern> patterns;
  for (const auto& [command, entries] : table.granted) {
    for (const auto& entry : entries) {
      if (entry.context.kind != fw::AccessContext::Kind::Remote || !entry.context.url) continue;
      const auto& pattern = *entry.context.url;
      // Duplicates are judged by pattern text, so the first grant of a pattern keeps its place and
      // later ones are skipped.
      const bool known =
          std::ranges::any_of(patterns, [&](const auto& p) { return p.text() == pattern.text(); });
      if (!known) patterns.push_back(pattern);
    }
  }
  return patterns;
}

std::function<bool(const weburl::Url&)> trusted_remote_pages(std::vector<fw::UrlPattern> patterns) {
  // One immutable list is shared by every copy of the returned function; with no patterns, every
  // URL is refused.
  auto shared = std::make_shared<const std::vector<fw::UrlPattern>>(std::move(patterns));
  return [shared](const weburl::Url& url) {
    return std::ranges::any_of(*shared, [&](const fw::UrlPattern& p) { return p.matches(url); });
  };
}

}  // namespace kestrion::lib
