// The compiled-in asset table: the start page, Brotli-compressed in the program's read-only
// data, with the policy hash of its inline script.
#pragma once

#include "fw/context.h"

namespace kestrion::config {

// The table refers to the stored bytes; nothing is copied.
fw::AssetTable compiled_asset_table();

}  // namespace kestrion::config
