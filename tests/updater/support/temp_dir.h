// The shared temporary directory, under the name the updater tests use.
#pragma once

#include "test_support/temp_dir.h"

namespace fw::updater::testing {

using kestrion::test_support::TempDir;

}  // namespace fw::updater::testing
