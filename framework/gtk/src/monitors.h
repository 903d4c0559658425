// Displays and the pointer as GDK reports them, in physical pixels (logical × the
// monitor's scale factor).
#pragma once

#include <gdk/gdk.h>

#include <optional>
#include <vector>

#include "fw/backend.h"

namespace fw::gtk {

MonitorInfo monitor_info(GdkMonitor* monitor);
Result<std::vector<MonitorInfo>> all_monitors();
Result<std::optional<MonitorInfo>> primary_monitor_info();
Result<PhysicalPosition> pointer_position();

}  // namespace fw::gtk
