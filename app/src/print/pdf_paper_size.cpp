/*
 * Turns a page's media box and rotation into a paper size, or nothing when a side is out of range.
 */
#include "print/pdf_paper_size.h"

namespace pellora {
namespace {

bool within_paper_limits(double side) {
  // A NaN fails both comparisons.
  return side >= kMinPaperSide && side <= kMaxPaperSide;
}

}  // namespace

std::optional<shell::PaperSize> pdf_paper_size(double width, double height, long rotation) {
  long turn = rotation % 180;
  // The remainder keeps the dividend's sign: -90 % 180 is -90, which becomes 90 here.
  if (turn < 0) {
    turn += 180;
  }
  const shell::PaperSize size =
      turn == 90 ? shell::PaperSize{height, width} : shell::PaperSize{width, height};
  if (!within_paper_limits(size.width) || !within_paper_limits(size.height)) {
    return std::nullopt;
  }
  return size;
}

}  // namespace pellora
