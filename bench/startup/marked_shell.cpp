// The shell as it ships, on a backend that also writes the benchmark's time stamps.
#include "fw/gtk/gtk_backend.h"
#include "lib/run.h"
#include "marking_backend.h"

int main() {
  kestrion::bench::mark("entry");
  auto backend = fw::gtk::make_backend();
  kestrion::bench::mark("backend_made");
  return kestrion::lib::run_with(kestrion::bench::marking_backend(std::move(backend)));
}
