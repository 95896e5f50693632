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
    if (apply_theme(app, dark)) {
      broadcast_page_command(app, dark ? "theme-dark" : "theme-light",
                             std::string_view(caller.label()));
    }
  }
  return nlohmann::json(nullptr);
}

}  // namespace pellora
