#include "commands/set_theme_command.h"

#include <string_view>

#include "windows/appearance.h"
#include "windows/page_commands.h"

namespace pellora {

shell::Result<nlohmann::json> set_theme_command(const shell::AppHandle& app,
                                                const shell::Window& caller,
                                                const std::string& theme) {
  if (theme == "light" || theme == "dark") {
    const bool dark = theme == "dark";
    // The choice is stored and the windows restyled in one main-thread task: the window calls
    // wait for the main thread, which no worker may do, and choices that race on different
    // workers take effect in one order, so the stored preference is the one the windows show.
    // A post that fails (the loop is ending) has no window left to restyle.
    (void)app.post_to_main_thread([app, dark, label = caller.label()] {
      if (apply_theme(app, dark)) {
        broadcast_page_command(app, dark ? "theme-dark" : "theme-light", std::string_view(label));
      }
    });
  }
  return nlohmann::json(nullptr);
}

}  // namespace pellora
