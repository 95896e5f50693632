#pragma once

#include <memory>
#include <string>

#include "print/pdf_input.h"
#include "print/print_channels.h"
#include "shell/app.h"
#include "shell/native_window.h"
#include "shell/print.h"

namespace pellora {

// The fixed texts of PDF printing.
inline constexpr const char* kPdfReaderUnavailable = "PDFKit is not available";
inline constexpr const char* kPdfUnreadable = "the PDF could not be read";
inline constexpr const char* kPdfNoPages = "the PDF has no pages";
inline constexpr const char* kPdfPrintingUnsupported =
    "PDF printing is not supported on this system";
inline constexpr const char* kPdfNotPrintable = "the PDF could not be printed";

// What the print panel gains for a PDF: copies, page range, paper size and the preview.
inline constexpr shell::PrintPanelOptions kPdfPrintPanelBits =
    shell::print_panel::kCopies | shell::print_panel::kPageRange | shell::print_panel::kPaperSize |
    shell::print_panel::kPreview;

// How a PDF is put on paper: each page as it is (clipped, unscaled), centred, without margins;
// the paper takes the first page's size when it is a sensible one.
shell::PrintSettings pdf_print_settings(const shell::PdfDocument& document);

// The main-thread work of `mac_print_pdf`: opens the document from a copy of `bytes` and
// prints it with the job title `job_name` as a sheet of `window`; the print delegate holds the
// document until the operation ends. Its one output is the start message.
void print_pdf_document(const shell::AppHandle& app, shell::NativeWindow* window,
                        PrintCompletionSender completion, PrintStartSender start,
                        std::shared_ptr<const ByteBlock> bytes, const std::string& job_name);

}  // namespace pellora
