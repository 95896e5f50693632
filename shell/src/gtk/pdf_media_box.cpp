/*
 * Opens a PDF held in memory with poppler and reports one page's size and rotation, or nothing
 * when a step fails.
 */
#include "gtk/pdf_media_box.h"

#include <poppler-document.h>
#include <poppler-page.h>

#include <climits>
#include <memory>

namespace shell::gtk {

std::optional<PdfPageInfo> pdf_media_box(std::span<const std::uint8_t> bytes, std::size_t index) {
  // Poppler takes both numbers as int; larger ones are turned away before the casts below could
  // change them.
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX) ||
      index > static_cast<std::size_t>(INT_MAX)) {
    return std::nullopt;
  }
  // The reader reads the bytes in place; they outlive the document made here.
  std::unique_ptr<poppler::document> document(poppler::document::load_from_raw_data(
      reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size())));
  if (!document || document->is_locked()) {
    return std::nullopt;
  }
  const int at = static_cast<int>(index);
  // Pages count from zero: of 3 pages, index 3 gives nothing.
  if (at >= document->pages()) {
    return std::nullopt;
  }
  std::unique_ptr<poppler::page> page(document->create_page(at));
  if (!page) {
    return std::nullopt;
  }
  const poppler::rectf box = page->page_rect(poppler::media_box);
  PdfPageInfo info;
  info.width = box.width();
  info.height = box.height();
  // Width and height are not swapped: a 612 by 792 box on a landscape page keeps them, with
  // rotation 90.
  switch (page->orientation()) {
    case poppler::page::landscape:
      info.rotation = 90;
      break;
    case poppler::page::upside_down:
      info.rotation = 180;
      break;
    case poppler::page::seascape:
      info.rotation = 270;
      break;
    case poppler::page::portrait:
      info.rotation = 0;
      break;
  }
  return info;
}

}  // namespace shell::gtk
