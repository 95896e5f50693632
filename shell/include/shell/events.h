#pragma once

#include <string>

#include "shell/geometry.h"

namespace shell {

// What the event loop reports to the run callback, on the main thread, after the shell has
// handled the event itself.
struct RunEvent {
  enum class Kind {
    Ready,          // the loop runs; the setup hook has run
    Reopen,         // the user activated the running application again
    ExitRequested,  // an exit was asked for (exit(code), the Quit item, ...)
    Exit,           // the loop is ending; windows are still open, their geometry is saved
  };
  Kind kind = Kind::Ready;
  int exit_code = 0;                 // ExitRequested, Exit
  bool has_visible_windows = false;  // Reopen
};

// What happens to one window, reported to the window-event handler on the main thread.
class WindowEvent {
 public:
  enum class Kind {
    CloseRequested,  // the close button, the Close Window item or Window::close()
    ThemeChanged,    // the system appearance changed; `appearance` is the new one
    Focused,
    Unfocused,
    Destroyed,  // the window is gone; its handle no longer works
  };

  explicit WindowEvent(Kind kind, Appearance appearance = Appearance::Light)
      : kind_(kind), appearance_(appearance) {}

  [[nodiscard]] Kind kind() const { return kind_; }
  [[nodiscard]] Appearance appearance() const { return appearance_; }

  // CloseRequested only: the window stays open.
  void prevent_close() { close_prevented_ = true; }
  [[nodiscard]] bool close_prevented() const { return close_prevented_; }

 private:
  Kind kind_;
  Appearance appearance_;
  bool close_prevented_ = false;
};

}  // namespace shell
