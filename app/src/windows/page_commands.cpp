#include "windows/page_commands.h"

#include <nlohmann/json.hpp>
#include <utility>

namespace pellora {

std::string page_command_script(std::string_view id) {
  // The JSON writer escapes quotation marks, backslashes and control characters; invalid UTF-8
  // is replaced rather than thrown on, so no id can break out of the literal.
  const std::string literal = nlohmann::json(std::string(id))
                                  .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return "window.dispatchEvent(new CustomEvent('pellora:command',{detail:{id:" + literal + "}}))";
}

std::optional<std::string> page_command_slot(std::string_view id) {
  if (id == "theme-light" || id == "theme-dark") {
    return std::string("theme");
  }
  if (id.starts_with("settings-section:")) {
    return std::string("settings-section");
  }
  return std::nullopt;
}

void send_page_command(const shell::Window& window, std::string_view id) {
  // A page only needs the newest theme and the newest section it was told; any other command
  // is one action of the user's and is delivered each time.
  if (auto slot = page_command_slot(id)) {
    (void)window.run_script_in_slot(std::move(*slot), page_command_script(id));
    return;
  }
  (void)window.run_script(page_command_script(id));
}

void broadcast_page_command(const shell::AppHandle& app, std::string_view id,
                            std::optional<std::string_view> except_label) {
  for (const shell::Window& window : app.windows()) {
    if (except_label && window.label() == *except_label) {
      continue;
    }
    send_page_command(window, id);
  }
}

}  // namespace pellora
