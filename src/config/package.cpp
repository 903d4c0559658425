/*
 * Builds the package details from the generated package row, with the version parsed from
 * version_text.
 */
#include "config/package.h"

#include "config/generated_tables.h"

namespace kestrion::config {

fw::Result<fw::SemVer> package_version() {
  auto version = fw::SemVer::parse(version_text());
  // The unparsed text is quoted in the error, so the faulty version can be seen.
  if (!version) return fw::error("package version {}: {}", version_text(), version.error().message);
  return version;
}

fw::Result<fw::PackageDetails> package_details() {
  const auto& spec = generated::kPackage;
  fw::PackageDetails details;
  details.name = spec.name;
  auto version = package_version();
  if (!version) return std::unexpected(std::move(version.error()));
  details.version = std::move(*version);
  details.authors = spec.authors;
  details.description = spec.description;
  details.package_name = spec.package_name;
  return details;
}

}  // namespace kestrion::config
