#pragma once

namespace pellora {

// Page zoom factors: 1.0 is 100 %; the menu steps by tenths between the two limits.
inline constexpr double kZoomMinimum = 0.5;
inline constexpr double kZoomMaximum = 3.0;
inline constexpr double kZoomStep = 0.1;

enum class ZoomStep { Reset, In, Out };

// x rounded to one decimal place, halves away from zero. Storing every factor this way keeps
// repeated steps exactly on the nearest tenth.
double round1(double x);

// The factor after one step from `factor`.
double next_zoom_factor(double factor, ZoomStep step);

}  // namespace pellora
