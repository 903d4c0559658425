// The package details: name, version, authors, description, package name.
#pragma once

#include <string_view>

#include "fw/context.h"
#include "fw/support/result.h"

namespace kestrion::config {

// "1.1.0": the application's version wherever one is asked for (also the user agent's).
std::string_view version_text() noexcept;
fw::Result<fw::SemVer> package_version();

fw::Result<fw::PackageDetails> package_details();

}  // namespace kestrion::config
