// Settings per framework component, read by each component when it is registered.
#pragma once

#include "fw/context.h"
#include "fw/support/result.h"

namespace kestrion::config {

// "deep-link", "shell" and "updater", built in that order.
fw::Result<fw::PluginSettings> plugin_settings();

}  // namespace kestrion::config
