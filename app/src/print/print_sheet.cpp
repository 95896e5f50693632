/*
 * Checks that a window can take a sheet and runs a print operation as one. The completion sender
 * and the held object move into a new delegate, which the retained list keeps alive. The sheet's
 * callback passes the result to print_operation_did_run, which sends it on and takes the delegate
 * off the list.
 */
#include "print/print_sheet.h"

#include <utility>

#include "print/print_delegate.h"

namespace pellora {

shell::Result<shell::NativeWindow*> window_without_sheet(shell::NativeWindow* window) {
  if (window == nullptr) {
    return shell::Error{kPrintNoWindow};
  }
  if (window->has_attached_sheet()) {
    return shell::Error{kPrintSheetAlreadyOpen};
  }
  return window;
}

shell::Result<void> run_print_operation(shell::NativeWindow& window,
                                        std::unique_ptr<shell::PrintOperation> operation,
                                        shell::PrintPanelOptions panel_bits,
                                        PrintCompletionSender sender,
                                        std::shared_ptr<const void> held) {
  if (!operation) {
    shell::fatal("a print operation is missing");
  }
  operation->set_shows_print_panel(true);
  operation->set_shows_progress_panel(true);
  operation->set_panel_options(operation->panel_options() | panel_bits);

  shell::ObjectSystem* objects = window.object_system();
  if (objects == nullptr) {
    shell::fatal("the platform has no object system for the print delegate");
  }
  register_print_delegate_once(*objects);
  shell::ObjectRef delegate = make_print_delegate(*objects, std::move(held), std::move(sender));
  // Retained before the sheet starts: a callback arriving before run_print_sheet returns must find
  // the delegate in the list, or it would be added afterwards and stay there.
  retain_print_delegate(delegate);

  auto ran = window.run_print_sheet(std::move(operation), delegate, [delegate](bool success) {
    print_operation_did_run(delegate, success);
  });
  if (!ran) {
    forget_print_delegate(delegate);
    return ran;
  }
  return {};
}

}  // namespace pellora
