#pragma once

#include "print/print_channels.h"
#include "shell/app.h"
#include "shell/native_window.h"
#include "shell/print.h"

namespace pellora {

// How the page is laid out on paper: scaled to the paper width, split into sheets, centred
// horizontally only.
shell::PrintSettings page_print_settings();

// What the print panel gains for the page: copies, page range, paper size, orientation,
// scaling, the page-setup accessory and the preview.
inline constexpr shell::PrintPanelOptions kPagePrintPanelBits =
    shell::print_panel::kCopies | shell::print_panel::kPageRange | shell::print_panel::kPaperSize |
    shell::print_panel::kOrientation | shell::print_panel::kScaling |
    shell::print_panel::kPageSetupAccessory | shell::print_panel::kPreview;

// The main-thread work of `mac_print`: prints the page of `web_view`'s window as a sheet of
// that window. Its one output is the start message: nothing once the sheet runs, else the
// error text (the completion sender is then released unsent first).
void print_webview(const shell::AppHandle& app, shell::NativeWindow* web_view,
                   PrintCompletionSender completion, PrintStartSender start);

}  // namespace pellora
