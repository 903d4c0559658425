/*
 * Gathers what an Updater needs: the settings (endpoints and public key), the running version, a
 * version comparator, request settings and an optional installation root. build() validates them
 * and copies them into a new Updater. The constructor that takes an application reads the version,
 * user agent, stop flag and extra CA file from it, and reads the settings from the registered
 * UpdaterComponent. When no settings are available, it records the reason in unavailable_, and
 * build() fails with that text as ErrorKind::unavailable.
 */
#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "fw/app.h"
#include "fw/updater/component.h"
#include "fw/updater/updater.h"

namespace fw::updater {

// check() looks up the manifest's platform entries by this key: target_os and target_arch joined
// by a dash.
std::string platform_key() {
  return fmt::format("{}-{}", target_os, target_arch);
}

// This is the default comparator, so only a strictly greater announced version counts as an
// update; an equal version does not.
bool announced_is_newer(const SemVer& running, const RemoteRelease& release) {
  return release.version > running;
}

UpdaterBuilder::UpdaterBuilder(const AppHandle& app)
    : running_(app.package_info().version),
      comparator_(std::make_shared<const VersionComparator>(&announced_is_newer)) {
  const auto& package = app.package_info();
  request_.user_agent =
      fmt::format("{}/{}", package.name.empty() ? "fw-updater" : package.name, package.version.to_string());
  // The runtime's stop flag becomes the request's cancel flag unless cancel_flag() later replaces
  // it.
  request_.cancel = app.runtime().stop_flag();
  // A missing file would fail every request; the system's CAs still apply then.
  if (const auto& trusted = app.context().trusted_certificate) {
    std::error_code ec;
    // Passing an error code makes is_regular_file answer false instead of throwing, so an
    // unreadable path is simply skipped.
    if (!trusted->pem_file.empty() && std::filesystem::is_regular_file(trusted->pem_file, ec))
      request_.extra_ca_file = trusted->pem_file;
  }
  const auto* component = app.component<UpdaterComponent>();
  if (component == nullptr) {
    unavailable_ = "the updater component is not registered";
  } else if (component->settings() == nullptr) {
    unavailable_ = "the configuration holds no updater settings";
  } else {
    settings_ = *component->settings();
  }
}

// Settings are present from the start, so build() never reaches unavailable_ for a builder made
// this way.
UpdaterBuilder::UpdaterBuilder(UpdaterSettings settings, SemVer running_version)
    : settings_(std::move(settings)),
      running_(std::move(running_version)),
      comparator_(std::make_shared<const VersionComparator>(&announced_is_newer)) {}

UpdaterBuilder& UpdaterBuilder::version_comparator(VersionComparator comparator) {
  comparator_ = std::make_shared<const VersionComparator>(std::move(comparator));
  return *this;
}

// Every URL is checked before *this is moved from, so on failure the builder keeps its state and
// can still be used.
Result<UpdaterBuilder> UpdaterBuilder::endpoints(std::vector<weburl::Url> urls) && {
  for (const auto& url : urls) {
    if (auto https = require_https(url); !https) return std::unexpected(std::move(https.error()));
  }
  UpdaterBuilder next = std::move(*this);
  // Without settings, the URLs are dropped, and build() still fails as unavailable.
  if (next.settings_) next.settings_->endpoints = std::move(urls);
  return next;
}

UpdaterBuilder& UpdaterBuilder::header(std::string name, std::string value) {
  request_.headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

UpdaterBuilder& UpdaterBuilder::timeout(std::chrono::seconds timeout) {
  request_.timeout = timeout;
  return *this;
}

UpdaterBuilder& UpdaterBuilder::low_speed_limit(std::size_t bytes_per_second, std::chrono::seconds time) {
  request_.low_speed_bytes = bytes_per_second;
  request_.low_speed_time = time;
  return *this;
}

UpdaterBuilder& UpdaterBuilder::cancel_flag(Runtime::StopFlag flag) {
  request_.cancel = std::move(flag);
  return *this;
}

UpdaterBuilder& UpdaterBuilder::extra_ca_file(std::filesystem::path pem_file) {
  request_.extra_ca_file = std::move(pem_file);
  return *this;
}

UpdaterBuilder& UpdaterBuilder::installation_root(std::filesystem::path root) {
  installation_root_ = std::move(root);
  return *this;
}

Result<Updater> UpdaterBuilder::build() const {
  if (!settings_) return error_message(unavailable_, ErrorKind::unavailable);
  if (settings_->endpoints.empty()) return error("the updater has no endpoint");
  // A default-constructed std::function given to version_comparator is caught here, not at the
  // first check().
  if (!*comparator_) return error("the updater's version comparator is empty");
  if (request_.timeout <= std::chrono::seconds::zero())
    return error("the updater's time-out is not positive");
  Updater updater;
  updater.endpoints_ = settings_->endpoints;
  updater.pubkey_ = settings_->pubkey;
  updater.running_ = running_;
  // The comparator is shared between the builder and every Updater it builds, not copied.
  updater.comparator_ = comparator_;
  updater.request_ = request_;
  updater.installation_root_ = installation_root_;
  return updater;
}

}  // namespace fw::updater
