// A private X server and a private home for the tests that need a display.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace fw::gtk::testing {

// Starts Xvfb on a free display (the server picks it: -displayfd) and points DISPLAY at
// it; HOME and the XDG variables point at a new temporary directory. Both are undone by
// stop(). available() is false when there is no Xvfb binary.
class TestDisplay {
 public:
  static TestDisplay& instance();
  bool start();
  void stop();
  bool available() const noexcept { return display_ >= 0; }
  const std::filesystem::path& home() const noexcept { return home_; }
  const std::string& failure() const noexcept { return failure_; }

 private:
  pid_t server_ = -1;
  int display_ = -1;
  std::filesystem::path home_;
  std::string failure_;
};

}  // namespace fw::gtk::testing
