#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/app.h"
#include "shell/window.h"

namespace pellora {

// The script that dispatches the DOM event "pellora:command" with detail {id} on the page's
// window; the id is written as a JSON string literal.
std::string page_command_script(std::string_view id);

// The slot of a page command whose newest value is all a page needs ("theme" for the theme
// commands, "settings-section" for the section commands); none for the others.
std::optional<std::string> page_command_slot(std::string_view id);

// Delivers a page command into one window's page; errors are ignored (the event is lost).
void send_page_command(const shell::Window& window, std::string_view id);

// Delivers a page command to every open window, except the one labelled `except_label`.
void broadcast_page_command(const shell::AppHandle& app, std::string_view id,
                            std::optional<std::string_view> except_label = std::nullopt);

}  // namespace pellora
