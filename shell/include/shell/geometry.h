#pragma once

#include <cstdint>

namespace shell {

// Sizes and positions are logical points (device-independent pixels). Screen coordinates have
// their origin at the top-left corner of the primary screen and grow right and down.
struct Size {
  double width = 0;
  double height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// A colour with 8-bit red, green, blue and alpha components.
struct Rgba {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 255;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

// The light or dark look of a window or of the whole application.
enum class Appearance { Light, Dark };

}  // namespace shell
