#pragma once

// The rules every backend keeps whatever its toolkit: argument checks and refusals with their
// texts. Both backends call these, so the in-memory one cannot come to accept what the real one
// refuses. Internal to the shell.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "shell/geometry.h"
#include "shell/native_window.h"
#include "shell/result.h"

namespace shell::detail {

// The refusal of a page call that is not the window's top-level document's own as it stands.
inline constexpr const char* kCallRefusedText =
    "call refused: not from the window's top-level document";

// The longest document address a page call is judged by. A page can make its address far
// longer (a fragment is bounded by nothing), and reading such an address costs the main thread
// seconds for each call: a document at a longer address calls nothing (kCallRefusedText).
inline constexpr std::size_t kMaxDocumentAddressBytes = 2U << 20U;

// What may only happen while the main loop runs.
enum class LoopOnly { Windows, Dialogs, AboutPanel, MenuBar };

// The refusal of `what` before the loop runs (or after it ended).
Error loop_not_running(LoopOnly what);

// A post to a loop that has ended.
Error loop_ended();

// The application identifier names a folder of its own under the user's settings folder: not
// empty, no path separator, not "." or "..".
Result<void> check_config_identifier(std::string_view identifier);

// Removing child `index` of `views` (as content_views() describes them): it must exist, and the
// web view always stays.
Result<void> check_content_view_removal(const std::vector<ContentView>& views, std::size_t index);
// A child `index` of a content view with `count` children.
Result<void> check_content_view_index(std::size_t count, std::size_t index);

// A window's inner size and its frame are at least 1 x 1.
Result<void> check_inner_size(Size inner);
Result<void> check_frame(const Rect& frame);
// A zoom factor is a finite positive number.
Result<void> check_zoom(double factor);

// Going back (or forward) needs an earlier (or later) page.
Result<void> check_history_step(bool back, bool possible);

// No screen to place a window on.
Error no_screen();

// A check item that is not in the installed menu bar (or no bar is installed yet).
Error no_menu_bar_installed();
Error no_check_item(std::string_view id);

}  // namespace shell::detail
