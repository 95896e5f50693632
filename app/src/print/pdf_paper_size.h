#pragma once

#include <optional>

#include "shell/print.h"

namespace pellora {

// The sides a PDF's paper size may have, in points, ends included.
inline constexpr double kMinPaperSide = 72.0;
inline constexpr double kMaxPaperSide = 14'400.0;

// The paper size for a first page with media box `width` x `height` and rotation `rotation`
// (degrees, any sign): a quarter turn (rotation 90 modulo 180) swaps the sides. Nothing when a
// side lies outside 72 to 14,400 points or is not a number; the default paper then stays.
std::optional<shell::PaperSize> pdf_paper_size(double width, double height, long rotation);

}  // namespace pellora
