#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "shell/print.h"

namespace shell::gtk {

// Page `index` of the PDF `bytes` as its media box states it: the unrotated size of the media
// box in points and the page's rotation in degrees. Nothing when the document cannot be read or
// has no such page.
std::optional<PdfPageInfo> pdf_media_box(std::span<const std::uint8_t> bytes, std::size_t index);

}  // namespace shell::gtk
