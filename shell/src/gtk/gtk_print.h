#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "shell/object_class.h"
#include "shell/print.h"

namespace shell::gtk {

// The GObject type system as the shell's object system: a class registered by name is a
// GObject subclass whose finalisation runs the class's finalise step.
ObjectSystem& gobject_object_system();

// One print sheet of a window: the print dialog (modal to the window) and then the job, from
// the moment it opens until the operation ends. Made by GtkNativeWindow::run_print_sheet.
class GtkPrintSheet;

}  // namespace shell::gtk
