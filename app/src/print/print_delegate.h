#pragma once

#include <cstddef>
#include <memory>

#include "print/print_channels.h"
#include "shell/object_class.h"

namespace pellora {

// The class of the objects that see a print operation to its end, registered with the
// platform's object system under this name.
inline constexpr const char* kPrintDelegateClassName = "PelloraPrintDelegate";

// Registers the class on the first call in the process; later calls do nothing.
void register_print_delegate_once(shell::ObjectSystem& objects);
// The registration itself; a name already taken ends the process.
void register_print_delegate_class(shell::ObjectSystem& objects);

// A new delegate holding `held` (an object that must live as long as the print operation, or
// null) and the completion sender. The class must be registered.
shell::ObjectRef make_print_delegate(shell::ObjectSystem& objects, std::shared_ptr<const void> held,
                                     PrintCompletionSender sender);

// The completion method, main thread: sends `cancelled` = !success once, releases the held
// object and takes the delegate out of the retained list. Later calls send nothing.
void print_operation_did_run(const shell::ObjectRef& delegate, bool success);

// The main thread's list of delegates whose print operations run. A delegate is added before
// its sheet opens and leaves in its completion method; whatever is left is released when the
// main thread's local storage is torn down.
void retain_print_delegate(shell::ObjectRef delegate);
// Takes `delegate` out of the list without completing it (its sheet never opened).
void forget_print_delegate(const shell::ObjectRef& delegate);
[[nodiscard]] std::size_t retained_print_delegate_count();
// Releases everything the list holds, as the teardown of the main thread does.
void release_retained_print_delegates();

}  // namespace pellora
