#include "script_values_warmup.h"

#include <jsc/jsc.h>

#include "log.h"

namespace fw::gtk {
namespace {

gboolean warm_once(gpointer) {
  guarded("script engine warm-up", [] {
    JSCContext* context = jsc_context_new();
    JSCValue* value = jsc_value_new_number(context, 0);
    g_object_unref(value);
    g_object_unref(context);
  });
  return G_SOURCE_REMOVE;
}

}  // namespace

void warm_script_values_when_idle() {
  static bool scheduled = false;
  if (scheduled) return;
  scheduled = true;
  // Below every other source: input, drawing and the engine's own messages go first.
  g_idle_add_full(G_PRIORITY_LOW, &warm_once, nullptr, nullptr);
}

}  // namespace fw::gtk
