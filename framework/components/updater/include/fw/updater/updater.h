// The updater: finds an announced release in a JSON manifest, downloads its archive and
// verifies the archive's minisign signature.
//
//   auto updater = fw::updater::UpdaterBuilder(app).build();
//   auto update = updater->check();          // blocking: Runtime::spawn_blocking
//   auto staged = (*update)->download();     // the verified archive on disk, or an error
//   fw::updater::install(**update, *staged); // see install.h
//
// Manifest (the answer of an endpoint; status 204 means "no update"):
//   { "version": "1.2.0", "notes": "...", "pub_date": "2025-01-31T12:00:00Z",
//     "platforms": { "linux-x86_64": { "url": "https://.../app.tar.gz",
//                                      "signature": "<Base64 of the .minisig file>" } } }
// "signature" is the Base64 of the whole text of the signature file that `minisign -S`
// writes for the archive.
//
// Endpoints may hold the placeholders {{current_version}}, {{target}} ("linux"),
// {{arch}} (e.g. "x86_64") and {{bundle_type}} ("tarball"), filled in before each request.
// Requests go over https only (redirects too), honour the proxy environment variables
// (https_proxy, no_proxy, ...) the way libcurl does, and trust the system's CAs.
#pragma once

#include <weburl/url.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fw/runtime.h"
#include "fw/support/result.h"
#include "fw/support/semver.h"
#include "fw/updater/minisign.h"
#include "fw/updater/settings.h"
#include "fw/updater/staged_archive.h"

namespace fw {
class AppHandle;
}

namespace fw::updater {

// The platform of this build. The manifest's entry is "<os>-<arch>", here "linux-x86_64"
// (a macOS build would read "darwin-x86_64").
inline constexpr std::string_view target_os = "linux";
#if defined(__x86_64__)
inline constexpr std::string_view target_arch = "x86_64";
#elif defined(__aarch64__)
inline constexpr std::string_view target_arch = "aarch64";
#elif defined(__i386__)
inline constexpr std::string_view target_arch = "i686";
#elif defined(__arm__)
inline constexpr std::string_view target_arch = "armv7";
#else
#error "unknown architecture for the update target"
#endif
// What the archive holds: a .tar.gz of the installation directory.
inline constexpr std::string_view bundle_type = "tarball";
[[nodiscard]] std::string platform_key();  // "linux-x86_64"

// Upper bounds of what a request may return.
inline constexpr std::size_t max_manifest_bytes = std::size_t{1} << 20;   // 1 MiB
inline constexpr std::size_t max_archive_bytes = std::size_t{512} << 20;  // 512 MiB

struct PlatformAsset {
  std::string url;
  std::string signature;
};

// A release as the manifest announces it.
struct RemoteRelease {
  SemVer version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::map<std::string, PlatformAsset, std::less<>> platforms;
  // Entries that are not usable, with the reason: they matter only to their own platform,
  // so a broken entry for another one never stops this one's updates.
  std::map<std::string, std::string, std::less<>> malformed_platforms;
};

[[nodiscard]] Result<RemoteRelease> parse_manifest(std::string_view json_text);

// Answers whether the release is an update for the running version.
using VersionComparator = std::function<bool(const SemVer& running, const RemoteRelease& release)>;
// The default rule: the announced version is greater than the running one (SemVer precedence).
[[nodiscard]] bool announced_is_newer(const SemVer& running, const RemoteRelease& release);

// Replaces the placeholders in an endpoint's text (literal or percent-encoded braces).
[[nodiscard]] std::string fill_endpoint_placeholders(std::string_view endpoint,
                                                     const SemVer& current_version);

struct RequestSettings {
  std::vector<std::pair<std::string, std::string>> headers;
  // Manifest: the whole request. Archive: the connection and any stall of the transfer.
  std::chrono::seconds timeout{30};
  // A transfer that averages fewer than `low_speed_bytes` a second for `low_speed_time`
  // fails: a server that trickles holds no request for long.
  std::size_t low_speed_bytes = 1024;
  std::chrono::seconds low_speed_time{30};
  std::string user_agent = "fw-updater";
  // A PEM file trusted in addition to the system's CAs (CURLOPT_CAINFO replaces the bundle
  // file; the CA directory stays in use): the application context's trusted certificate,
  // or a test's loopback server.
  std::optional<std::filesystem::path> extra_ca_file;
  // When set and true, a request in progress ends at once (the application is quitting).
  Runtime::StopFlag cancel;
};

// An announced release that is an update for this build.
struct Update {
  std::string version;          // as announced
  std::string current_version;  // the running version
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string target;     // platform_key()
  std::string url;        // of the archive
  std::string signature;  // Base64 of the archive's .minisig file
  RequestSettings request;
  MinisignPublicKey pubkey;
  // Where install() puts the archive; unset: the installation of the running program.
  std::optional<std::filesystem::path> installation_root;

  // Decodes `signature` and checks its key against `pubkey`, then GETs the archive
  // ("Accept: application/octet-stream", "Accept-Encoding: identity") into a new staging
  // directory next to the installation, hashing it as it arrives, and verifies it. Blocking.
  // The archive comes back only verified; on failure nothing of it is left on disk.
  [[nodiscard]] Result<StagedArchive> download() const;
};

class Updater {
 public:
  // Asks the endpoints in order until one answers usably: 204 (no update) or a manifest.
  // nullopt: no update. Blocking: call it from a blocking task (Runtime::spawn_blocking).
  [[nodiscard]] Result<std::optional<Update>> check() const;

  [[nodiscard]] const std::vector<weburl::Url>& endpoints() const noexcept { return endpoints_; }

 private:
  friend class UpdaterBuilder;
  Updater() = default;

  std::vector<weburl::Url> endpoints_;
  MinisignPublicKey pubkey_;
  SemVer running_;
  std::shared_ptr<const VersionComparator> comparator_;
  RequestSettings request_;
  std::optional<std::filesystem::path> installation_root_;
};

class UpdaterBuilder {
 public:
  // From the updater component's settings, the running version (the package's) and the
  // context's trusted certificate. A missing component or missing settings surface as an
  // error of build().
  explicit UpdaterBuilder(const AppHandle& app);
  UpdaterBuilder(UpdaterSettings settings, SemVer running_version);

  UpdaterBuilder& version_comparator(VersionComparator comparator);
  // Replaces the configured endpoints. Refuses a URL whose scheme is not exactly "https";
  // the builder is consumed either way.
  [[nodiscard]] Result<UpdaterBuilder> endpoints(std::vector<weburl::Url> urls) &&;
  UpdaterBuilder& header(std::string name, std::string value);
  UpdaterBuilder& timeout(std::chrono::seconds timeout);
  // Replaces the low-speed limit (RequestSettings); 0 bytes: none.
  UpdaterBuilder& low_speed_limit(std::size_t bytes_per_second, std::chrono::seconds time);
  UpdaterBuilder& extra_ca_file(std::filesystem::path pem_file);
  // Requests end at once when the flag turns true (set from the application's runtime).
  UpdaterBuilder& cancel_flag(Runtime::StopFlag flag);
  UpdaterBuilder& installation_root(std::filesystem::path root);

  [[nodiscard]] Result<Updater> build() const;

 private:
  std::optional<UpdaterSettings> settings_;
  std::string unavailable_;  // why there are no settings
  SemVer running_;
  std::shared_ptr<const VersionComparator> comparator_;
  RequestSettings request_;
  std::optional<std::filesystem::path> installation_root_;
};

}  // namespace fw::updater
