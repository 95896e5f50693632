#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "menus/menu_ids.h"
#include "shell/app.h"
#include "shell/window.h"

namespace pellora {

// The name of the thread that runs a manual update check.
inline constexpr std::string_view kUpdateCheckThreadName = "tarvik-update-check";

// Whether the system offers the page zoom that the zoom items use. Asked only by those items.
using ZoomGate = std::function<bool()>;
// The running system's answer.
bool system_offers_page_zoom();

// The window that reload, back, forward and zoom act on: the first window that reports keyboard
// focus, else "main", else none.
std::optional<shell::Window> menu_target_window(const shell::AppHandle& app);

// The one menu-event handler (main thread).
void handle_menu_event(const shell::AppHandle& app, const std::string& id);

// handle_menu_event with the zoom gate given.
void route_menu_event(const shell::AppHandle& app, const std::string& id,
                      const ZoomGate& zoom_gate);

}  // namespace pellora
