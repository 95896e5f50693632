/*
 * Prints a web view's page as a sheet on its own window. The thread, the view and the window are
 * checked in that order before the operation is made, and the first failure sends its text as the
 * start message. Otherwise run_print_operation takes the completion sender, and the empty start
 * message means that the sheet is running, not that printing has ended.
 */
#include "print/print_webview.h"

#include <string>
#include <utility>

#include "print/print_sheet.h"

namespace pellora {

shell::PrintSettings page_print_settings() {
  shell::PrintSettings settings;
  settings.horizontal_pagination = shell::Pagination::Fit;
  settings.vertical_pagination = shell::Pagination::Automatic;
  settings.horizontally_centred = true;
  settings.vertically_centred = false;
  return settings;
}

void print_webview(const shell::AppHandle& app, shell::NativeWindow* web_view,
                   PrintCompletionSender completion, PrintStartSender start) {
  const auto fail = [&](std::string text) {
    // Assigning an empty sender releases the old one, so the completion channel closes before the
    // error text is sent.
    completion = PrintCompletionSender{};
    (void)start.send(std::move(text));
  };
  if (!app.is_main_thread()) {
    fail(kPrintNotOnMainThread);
    return;
  }
  if (web_view == nullptr) {
    fail(kPrintNoWebView);
    return;
  }
  // The web view and its window are one native object here.
  auto window = window_without_sheet(web_view);
  if (!window) {
    fail(window.error().text);
    return;
  }
  auto operation = (*window)->page_print_operation(page_print_settings());
  if (!operation) {
    fail(operation.error().text);
    return;
  }
  const std::string title = web_view->page_title();
  // A page without a title leaves the operation's job title as it is.
  if (!title.empty()) {
    (*operation)->set_job_title(title);
  }
  auto ran = run_print_operation(**window, std::move(*operation), kPagePrintPanelBits,
                                 std::move(completion), nullptr);
  if (!ran) {
    fail(ran.error().text);
    return;
  }
  (void)start.send(std::nullopt);
}

}  // namespace pellora
