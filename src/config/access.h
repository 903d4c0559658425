// The resolved access table and the permission manifests, from the tables generated at
// build time. Every pattern is parsed here, once; each entry keeps its own.
#pragma once

#include "fw/acl.h"
#include "fw/support/result.h"

namespace kestrion::config {

fw::Result<fw::AccessData> access_data();

}  // namespace kestrion::config
