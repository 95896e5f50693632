/*
 * Computes zoom factors without storing them.
 */
#include "windows/zoom_steps.h"

#include <algorithm>
#include <cmath>

namespace pellora {

double round1(double x) {
  return std::round(x * 10.0) / 10.0;
}

double next_zoom_factor(double factor, ZoomStep step) {
  switch (step) {
    case ZoomStep::Reset:
      return 1.0;
    case ZoomStep::In:
      // From 1.1 the sum is slightly above 1.2 in binary, and round1 returns 1.2; at 3.0 the
      // factor stays.
      return round1(std::min(factor + kZoomStep, kZoomMaximum));
    case ZoomStep::Out:
      return round1(std::max(factor - kZoomStep, kZoomMinimum));
  }
  return factor;
}

}  // namespace pellora
