/*
 * Asks the update endpoints, in order, for a release manifest and turns the first usable answer
 * into an Update. Each endpoint URL first has its placeholders filled with the running version and
 * platform values. An endpoint that cannot be reached, answers outside 2xx or sends an unparsable
 * manifest is recorded, and the next endpoint is tried. A 204, or a release the comparator does
 * not find newer, means no update. Otherwise the manifest needs a well-formed https entry for
 * platform_key(), and the resulting Update carries the request settings, key and root that
 * download() uses.
 */
#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "fw/updater/updater.h"
#include "requests.h"

namespace fw::updater {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a value containing the placeholder is not
  // replaced again. For example, "a{{arch}}b" with "x64" becomes "ax64b", and the next search
  // starts at index 4.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// A usable answer: 204 or a manifest. Anything else is this endpoint's failure.
Result<std::optional<RemoteRelease>> ask_endpoint(const std::string& url, const RequestSettings& request) {
  auto get = detail::get_request(request, url, "application/json");
  get.max_body = max_manifest_bytes;
  auto answer = detail::fetch(get);
  if (!answer) return std::unexpected(std::move(answer.error()));
  // A 204 is tested before the 2xx range, which would otherwise send its empty body to the
  // manifest parser.
  if (answer->status == 204) return std::optional<RemoteRelease>{};
  if (answer->status < 200 || answer->status > 299) {
    return error("Check request failed with status: {}", answer->status);
  }
  // The view borrows the body held by `answer`, which stays alive while parse_manifest reads it.
  const std::string_view text(reinterpret_cast<const char*>(answer->body.data()), answer->body.size());
  auto release = parse_manifest(text);
  if (!release) return std::unexpected(std::move(release.error()));
  return std::optional<RemoteRelease>(std::move(*release));
}

}  // namespace

std::string fill_endpoint_placeholders(std::string_view endpoint, const SemVer& current_version) {
  std::string out(endpoint);
  const std::string version = current_version.to_string();
  const std::pair<std::string_view, std::string_view> values[] = {
      {"current_version", version},
      {"target", target_os},
      {"arch", target_arch},
      {"bundle_type", bundle_type},
  };
  // The URL parser percent-encodes braces in a path but keeps them in a query.
  for (const auto& [name, value] : values) {
    // fmt treats doubled braces as escapes, so the first pattern formats to "{{current_version}}".
    // The second pattern matches the same placeholder with the braces percent-encoded, in
    // uppercase hex only.
    replace_all(out, fmt::format("{{{{{}}}}}", name), value);
    replace_all(out, fmt::format("%7B%7B{}%7D%7D", name), value);
  }
  return out;
}

Result<std::optional<Update>> Updater::check() const {
  std::optional<RemoteRelease> release;
  bool answered = false;
  std::vector<std::string> failures;
  // Kept when every endpoint failed the same way (all cancelled, say).
  std::optional<ErrorKind> failure_kind;
  for (const auto& endpoint : endpoints_) {
    // href() is the serialized URL, so a placeholder in the path arrives percent-encoded here.
    const std::string url = fill_endpoint_placeholders(endpoint.href(), running_);
    auto answer = ask_endpoint(url, request_);
    if (!answer) {
      failures.push_back(fmt::format("{}: {}", url, answer.error().message));
      // The kind stays that of the first failure while every later failure matches it. One
      // differing kind turns it into ErrorKind::other for good: cancelled then cancelled stays
      // cancelled, while cancelled, timeout, cancelled ends as other.
      failure_kind = failures.size() == 1 || failure_kind == answer.error().kind ? answer.error().kind
                                                                                 : ErrorKind::other;
      continue;
    }
    // Any usable answer, a 204 included, stops the loop; later endpoints are not asked.
    release = std::move(*answer);
    answered = true;
    break;
  }
  if (!answered) {
    // Reached only when endpoints_ is empty, which build() refuses.
    if (failures.empty()) return error("the updater has no endpoint");
    return error(failure_kind.value_or(ErrorKind::other), "{}", fmt::join(failures, "; "));
  }
  // The comparator receives the running version first and the announced release second.
  if (!release || !(*comparator_)(running_, *release)) return std::optional<Update>{};

  const std::string target = platform_key();
  // A platform entry the manifest parser marked as malformed fails the check with its stored
  // message, rather than being reported as missing.
  if (const auto broken = release->malformed_platforms.find(target);
      broken != release->malformed_platforms.end()) {
    return error("{}", broken->second);
  }
  const auto asset = release->platforms.find(target);
  if (asset == release->platforms.end()) {
    return error("the manifest of version {} has no entry for the platform {}", release->version.to_string(),
                 target);
  }
  auto archive_url = weburl::Url::parse(asset->second.url);
  if (!archive_url) {
    return error("the archive address '{}' is not a URL: {}", asset->second.url, archive_url.error().message);
  }
  // The archive address must use https, like the endpoints, and update.url keeps the parsed URL's
  // href rather than the manifest's text.
  if (archive_url->scheme() != "https") {
    return error("the archive address '{}' does not use https", asset->second.url);
  }

  Update update;
  update.version = release->version.to_string();
  update.current_version = running_.to_string();
  update.notes = release->notes;
  update.pub_date = release->pub_date;
  update.target = target;
  update.url = archive_url->href();
  update.signature = asset->second.signature;
  update.request = request_;
  update.pubkey = pubkey_;
  update.installation_root = installation_root_;
  return std::optional<Update>(std::move(update));
}

}  // namespace fw::updater
