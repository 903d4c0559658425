// The process entry: everything happens in run().
#include "fw/gtk/gtk_backend.h"
#include "lib/run.h"

namespace kestrion {

// The GTK backend lives only in the executable; the library stays toolkit-free.
int run() {
  return lib::run_with(fw::gtk::make_backend());
}

}  // namespace kestrion

int main() {
  return kestrion::run();
}
