// Status icons as StatusNotifier items, through libayatana-appindicator3: the panel shows
// the item's picture (a file in the item's icon directory), its label and its menu.
#pragma once

#include <memory>

#include "backend_shared.h"
#include "fw/tray.h"

namespace fw::gtk {

// Needs GTK initialised.
Result<std::unique_ptr<NativeTray>> create_indicator_tray(NativeTraySpec spec,
                                                          const std::shared_ptr<BackendShared>& shared);

}  // namespace fw::gtk
