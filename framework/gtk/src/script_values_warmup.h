// Readies the script engine of this process while the first pages are still on their way.
#pragma once

namespace fw::gtk {

// The engine reads every page message into a script value, which needs a script VM in this
// process; the first VM is made cold (about 20 ms here, against 2 ms later), and that would
// fall on the first message of the first page. Once per process, when the UI thread has
// nothing else to do, one VM is made and let go, so that the first message finds the
// engine warm.
void warm_script_values_when_idle();

}  // namespace fw::gtk
