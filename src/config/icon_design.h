// The product mark: a white outline of two stacked layers (two rhombi, the lower one partly
// hidden behind the upper) on a near-black square. Drawn from geometry so that the window
// icon and the bundle icons (icons/) are the same picture at every size.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrion::config {

inline constexpr std::uint8_t ICON_BACKGROUND[3] = {17, 17, 18};

// size × size RGBA pixels, rows from the top, every pixel opaque.
inline std::vector<std::uint8_t> render_layers_icon(std::uint32_t size) {
  // Unit square coordinates; the same proportions at every size.
  constexpr double half_width = 0.34, half_height = 0.17, stroke = 0.0625;
  constexpr double upper_y = 0.40, lower_y = 0.60, centre_x = 0.5;
  constexpr int samples = 4;  // per axis, for smooth edges
  // Distance from a point to the outline of a rhombus, negative inside.
  const double edge_scale =
      half_width * half_height / std::sqrt(half_width * half_width + half_height * half_height);
  auto signed_distance = [&](double x, double y, double cy) {
    return (std::abs(x - centre_x) / half_width + std::abs(y - cy) / half_height - 1.0) * edge_scale;
  };

  std::vector<std::uint8_t> pixels(std::size_t{size} * size * 4);
  for (std::uint32_t row = 0; row < size; ++row) {
    for (std::uint32_t col = 0; col < size; ++col) {
      int covered = 0;
      for (int sy = 0; sy < samples; ++sy) {
        for (int sx = 0; sx < samples; ++sx) {
          const double x = (col + (sx + 0.5) / samples) / size;
          const double y = (row + (sy + 0.5) / samples) / size;
          const double upper = signed_distance(x, y, upper_y);
          const double lower = signed_distance(x, y, lower_y);
          const bool on_upper = std::abs(upper) <= stroke / 2;
          const bool on_lower = std::abs(lower) <= stroke / 2 && upper > 0;  // hidden behind the upper layer
          covered += (on_upper || on_lower) ? 1 : 0;
        }
      }
      const double white = static_cast<double>(covered) / (samples * samples);
      std::uint8_t* px = &pixels[(std::size_t{row} * size + col) * 4];
      for (int c = 0; c < 3; ++c) {
        px[c] = static_cast<std::uint8_t>(std::lround(ICON_BACKGROUND[c] * (1.0 - white) + 255.0 * white));
      }
      px[3] = 255;
    }
  }
  return pixels;
}

}  // namespace kestrion::config
