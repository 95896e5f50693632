/*
 * Describes the update progress window and puts it on screen. An open window with the same label
 * is reset and reused; only when the lookup finds none are the options turned into a new one.
 */
#include "updates/update_window.h"

#include <string>

#include "updates/update_state.h"

namespace pellora {

shell::WindowOptions update_window_options(const shell::AppHandle& app) {
  auto options = app.new_window_options(std::string(kUpdateWindowLabel),
                                        shell::WindowUrl::app_page("update.html"));
  options.title = "Updating Pellora";
  // set_update_state later enlarges this from 440 x 190 to 460 x 364 if the update fails.
  options.inner_size = kUpdateWindowSize;
  options.resizable = false;
  options.minimizable = false;
  options.maximizable = false;
  // Stays off until set_update_state stores a failure and makes the window closable.
  options.closable = false;
  options.focused = true;
  options.theme = shell::Appearance::Dark;
  options.background_color = shell::Rgba{0x1c, 0x1c, 0x1e, 0xff};
  options.centered = true;
  options.on_navigation = update_navigation_entry;
  options.on_new_window = update_new_window_entry;
  return options;
}

shell::Result<shell::Window> open_update_window(const shell::AppHandle& app) {
  if (auto window = app.window_by_label(kUpdateWindowLabel)) {
    // A window left from an earlier failure shows the progress view again.
    (void)window->resize(kUpdateWindowSize);
    (void)window->set_closable(false);
    (void)window->show();
    (void)window->focus();
    return *window;
  }
  return app.create_window(update_window_options(app));
}

}  // namespace pellora
