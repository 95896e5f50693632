#pragma once

#include <memory>

#include "print/print_channels.h"
#include "shell/native_window.h"
#include "shell/print.h"
#include "shell/result.h"

namespace pellora {

// The window when no sheet is attached to it: "no window" without one, "a sheet is already
// open on this window" while one is open. Main thread only.
shell::Result<shell::NativeWindow*> window_without_sheet(shell::NativeWindow* window);

// Runs `operation` with its print and progress panels as a sheet of `window`: the panel gains
// `panel_bits` (none of its own options is removed), and a new print delegate, kept in the
// main thread's list, takes the completion sender and `held` (an object that must outlive the
// operation, or null) until the operation ends. Returns at once. When the window refuses to
// run the sheet, the delegate leaves the list at once (closing the completion channel) and the
// error is returned. Main thread only.
shell::Result<void> run_print_operation(shell::NativeWindow& window,
                                        std::unique_ptr<shell::PrintOperation> operation,
                                        shell::PrintPanelOptions panel_bits,
                                        PrintCompletionSender sender,
                                        std::shared_ptr<const void> held);

}  // namespace pellora
