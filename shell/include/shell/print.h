#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// How a print sheet ended: the job was printed (true) or not (false).
using PrintDone = std::function<void(bool printed)>;

// How content is laid out across sheets in one direction.
enum class Pagination {
  Automatic,  // split into as many sheets as needed
  Fit,        // scaled to fit the sheet
  Clip,       // one sheet, what does not fit is cut off
};

// A size in points (1/72 inch).
struct PaperSize {
  double width = 0;
  double height = 0;
};

struct PrintMargins {
  double left = 0;
  double right = 0;
  double top = 0;
  double bottom = 0;
};

// Print settings on top of the platform's defaults; an absent value keeps the default.
struct PrintSettings {
  std::optional<Pagination> horizontal_pagination;
  std::optional<Pagination> vertical_pagination;
  std::optional<bool> horizontally_centred;
  std::optional<bool> vertically_centred;
  std::optional<PrintMargins> margins;
  std::optional<double> scaling;  // 1.0 is 100 %
  std::optional<PaperSize> paper_size;
};

// What the print panel offers besides printing itself (bits, OR-ed together).
using PrintPanelOptions = std::uint32_t;
namespace print_panel {
inline constexpr PrintPanelOptions kCopies = 0x1;
inline constexpr PrintPanelOptions kPageRange = 0x2;
inline constexpr PrintPanelOptions kPaperSize = 0x4;
inline constexpr PrintPanelOptions kOrientation = 0x8;
inline constexpr PrintPanelOptions kScaling = 0x10;
inline constexpr PrintPanelOptions kPageSetupAccessory = 0x100;
inline constexpr PrintPanelOptions kPreview = 0x20000;
}  // namespace print_panel

// One page of a PDF document: its media box size in points (unrotated) and its rotation in
// degrees, as the document states it.
struct PdfPageInfo {
  double width = 0;
  double height = 0;
  int rotation = 0;
};

// A PDF document opened by the platform's reader, from its own copy of the bytes.
class PdfDocument {
 public:
  virtual ~PdfDocument() = default;
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  [[nodiscard]] virtual std::size_t page_count() const = 0;
  // The page at `index`, if there is one.
  [[nodiscard]] virtual std::optional<PdfPageInfo> page(std::size_t index) const = 0;
  // Whether the platform can make a print operation for this document.
  [[nodiscard]] virtual bool printable() const { return true; }

 protected:
  PdfDocument() = default;
};

// A print operation, prepared and not yet run. Main thread only.
class PrintOperation {
 public:
  virtual ~PrintOperation() = default;
  PrintOperation(const PrintOperation&) = delete;
  PrintOperation& operator=(const PrintOperation&) = delete;

  virtual void set_job_title(std::string_view title) = 0;
  [[nodiscard]] virtual std::optional<std::string> job_title() const = 0;
  virtual void set_shows_print_panel(bool shows) = 0;
  virtual void set_shows_progress_panel(bool shows) = 0;
  [[nodiscard]] virtual PrintPanelOptions panel_options() const = 0;
  virtual void set_panel_options(PrintPanelOptions options) = 0;

 protected:
  PrintOperation() = default;
};

}  // namespace shell
