/*
 * Table-driven tests check two pieces of window geometry: which resize edge `resize_edge_at`
 * reports for points on an 800 × 600 window, and which button `window_buttons::hit` finds at
 * points across the 32 px bar. Each parameterised case is named after its coordinates through
 * `point_name`, so a failing case shows the point that failed.
 */
#include <gtest/gtest.h>

#include <string>

#include "test_support/case_names.h"
#include "window_buttons.h"
#include "window_edges.h"

namespace fw::gtk {
namespace {

// "x400_y300"; a minus sign shows as '_'.
std::string point_name(double x, double y) {
  // Coordinates are truncated to int before naming, so cases that differ only in a fraction of a
  // pixel would get the same test name.
  return kestrion::test_support::case_name("x" + std::to_string(static_cast<int>(x)) + "_y" +
                                           std::to_string(static_cast<int>(y)));
}

struct EdgeCase {
  double x, y;
  // nullopt means the point is expected to fall outside every resize band.
  std::optional<GdkWindowEdge> edge;
};

class ResizeEdge : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(ResizeEdge, FindsTheBandUnderThePointer) {
  const auto& c = GetParam();
  // The window size is fixed at 800 × 600 for every case, so 799 and 599 are the last pixels
  // inside and 800 lies past the right edge.
  EXPECT_EQ(resize_edge_at(c.x, c.y, 800, 600), c.edge) << c.x << "," << c.y;
}

// (10, 1) still counts as north-west while (400, 4) finds no edge: the corner region reaches
// further along the edge than the top band is deep. (-1, 300) and (800, 300) lie outside the
// window and are expected to give nothing.
INSTANTIATE_TEST_SUITE_P(
    Points, ResizeEdge,
    ::testing::Values(EdgeCase{400, 300, std::nullopt}, EdgeCase{400, 0, GDK_WINDOW_EDGE_NORTH},
                      EdgeCase{400, 599, GDK_WINDOW_EDGE_SOUTH}, EdgeCase{0, 300, GDK_WINDOW_EDGE_WEST},
                      EdgeCase{799, 300, GDK_WINDOW_EDGE_EAST}, EdgeCase{1, 1, GDK_WINDOW_EDGE_NORTH_WEST},
                      EdgeCase{10, 1, GDK_WINDOW_EDGE_NORTH_WEST},
                      EdgeCase{799, 0, GDK_WINDOW_EDGE_NORTH_EAST},
                      EdgeCase{0, 599, GDK_WINDOW_EDGE_SOUTH_WEST},
                      EdgeCase{795, 598, GDK_WINDOW_EDGE_SOUTH_EAST}, EdgeCase{400, 4, std::nullopt},
                      EdgeCase{-1, 300, std::nullopt}, EdgeCase{800, 300, std::nullopt}),
    [](const auto& info) { return point_name(info.param.x, info.param.y); });

// On a 10 × 10 window even the origin is expected to give no band.
TEST(ResizeEdge, TinyWindowsHaveNoBand) {
  EXPECT_EQ(resize_edge_at(0, 0, 10, 10), std::nullopt);
}

struct HitCase {
  double x, y;
  std::optional<WindowButton> button;
};

class ButtonHit : public ::testing::TestWithParam<HitCase> {};

TEST_P(ButtonHit, FindsTheButtonUnderThePointer) {
  const auto& c = GetParam();
  // `b` is seeded with Menu, so its value is only meaningful when `hit` returns true; the check
  // below only compares it in that case.
  WindowButton b = WindowButton::Menu;
  bool found = window_buttons::hit(c.x, c.y, b);
  EXPECT_EQ(found, c.button.has_value()) << c.x << "," << c.y;
  // Both conditions are needed: a hit that was expected to miss is already reported by the
  // previous expectation, and `*c.button` must not be read when it is empty.
  if (found && c.button) {
    EXPECT_EQ(b, *c.button);
  }
}

// Circles of 12 px from x = 13, 20 px apart, centred in the 32 px bar; the menu button
// from x = 68.
INSTANTIATE_TEST_SUITE_P(Points, ButtonHit,
                         ::testing::Values(HitCase{19, 16, WindowButton::Close},
                                           HitCase{39, 16, WindowButton::Minimize},
                                           HitCase{59, 16, WindowButton::Zoom},
                                           HitCase{72, 16, WindowButton::Menu}, HitCase{29, 16, std::nullopt},
                                           HitCase{19, 2, std::nullopt}, HitCase{5, 16, std::nullopt},
                                           HitCase{90, 16, std::nullopt}),
                         [](const auto& info) { return point_name(info.param.x, info.param.y); });

}  // namespace
}  // namespace fw::gtk
