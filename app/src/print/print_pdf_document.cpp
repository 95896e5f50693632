/*
 * Prints PDF bytes as a sheet on a window. The checks run in turn, from the thread to the finished
 * operation, and the first that fails ends the request: the completion sender is dropped and the
 * error text goes out as the start message. On success the completion sender and the document have
 * moved on to run_print_operation, and an empty start message follows.
 */
#include "print/print_pdf_document.h"

#include <utility>

#include "print/pdf_paper_size.h"
#include "print/print_sheet.h"

namespace pellora {

shell::PrintSettings pdf_print_settings(const shell::PdfDocument& document) {
  shell::PrintSettings settings;
  settings.horizontal_pagination = shell::Pagination::Clip;
  settings.vertical_pagination = shell::Pagination::Clip;
  settings.horizontally_centred = true;
  settings.vertically_centred = true;
  settings.margins = shell::PrintMargins{0, 0, 0, 0};
  settings.scaling = 1.0;
  if (const auto first = document.page(0)) {
    settings.paper_size = pdf_paper_size(first->width, first->height, first->rotation);
  }
  return settings;
}

void print_pdf_document(const shell::AppHandle& app, shell::NativeWindow* window,
                        PrintCompletionSender completion, PrintStartSender start,
                        std::shared_ptr<const ByteBlock> bytes, const std::string& job_name) {
  const auto fail = [&](std::string text) {
    // Dropped before the send, so the completion channel is already closed when the waiting side
    // gets the error text.
    completion = PrintCompletionSender{};
    (void)start.send(std::move(text));
  };
  if (!app.is_main_thread()) {
    fail(kPrintNotOnMainThread);
    return;
  }
  auto target = window_without_sheet(window);
  if (!target) {
    fail(target.error().text);
    return;
  }
  shell::NativeWindow& native = **target;
  if (!native.pdf_reader_available()) {
    fail(kPdfReaderUnavailable);
    return;
  }
  // Missing bytes break the caller's contract, so they end the process, while unreadable bytes are
  // answered with an error text.
  if (!bytes) {
    shell::fatal("the PDF bytes are missing");
  }
  auto document = native.open_pdf_document(bytes->bytes());
  if (!document || !*document) {
    fail(kPdfUnreadable);
    return;
  }
  if ((*document)->page_count() == 0) {
    fail(kPdfNoPages);
    return;
  }
  if (!(*document)->printable()) {
    fail(kPdfPrintingUnsupported);
    return;
  }
  const shell::PrintSettings settings = pdf_print_settings(**document);
  auto operation = native.pdf_print_operation(*document, settings);
  if (!operation || !*operation) {
    fail(kPdfNotPrintable);
    return;
  }
  (*operation)->set_job_title(job_name);
  // The document goes along as the held object because the sheet is still using it after this
  // function returns.
  auto ran = run_print_operation(native, std::move(*operation), kPdfPrintPanelBits,
                                 std::move(completion), std::move(*document));
  if (!ran) {
    fail(ran.error().text);
    return;
  }
  (void)start.send(std::nullopt);
}

}  // namespace pellora
