// The About dialog of the predefined menu item.
#pragma once

#include <gtk/gtk.h>

#include "backend_shared.h"

namespace fw::gtk {

// Non-modal; destroyed with its parent (when there is one) or when answered.
void show_about(GtkWindow* parent, const AppInfo& info);

}  // namespace fw::gtk
