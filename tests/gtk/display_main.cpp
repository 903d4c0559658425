// Tests that need a display run against a private Xvfb started here.
#include <gtest/gtest.h>

#include "test_display.h"

namespace {

class DisplayEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { fw::gtk::testing::TestDisplay::instance().start(); }
  void TearDown() override { fw::gtk::testing::TestDisplay::instance().stop(); }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new DisplayEnvironment);
  return RUN_ALL_TESTS();
}
