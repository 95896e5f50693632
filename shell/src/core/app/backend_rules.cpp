/*
 * Turns refusals and argument checks into Result and Error values for the backends to return. It
 * keeps no state: a check gives an empty success or an Error carrying the text, and the plain
 * Error functions serve callers that already know the call must fail.
 */
#include "backend_rules.h"

#include <cmath>

namespace shell::detail {

Error loop_not_running(LoopOnly what) {
  switch (what) {
    case LoopOnly::Windows:
      return Error{"windows can be made only while the main loop runs"};
    case LoopOnly::Dialogs:
      return Error{"dialogs can be shown only while the main loop runs"};
    case LoopOnly::AboutPanel:
      return Error{"the about panel can be shown only while the main loop runs"};
    case LoopOnly::MenuBar:
      return Error{"the menu bar can be installed only while the main loop runs"};
  }
  // Reached only when the value matches no enumerator.
  return Error{"the main loop is not running"};
}

Error loop_ended() {
  return Error{"the main loop has ended"};
}

Result<void> check_config_identifier(std::string_view identifier) {
  // Dots are refused only as the whole name: "com.example" passes, ".." does not.
  if (identifier.empty() || identifier.find('/') != std::string_view::npos || identifier == "." ||
      identifier == "..") {
    return Error{"not a usable application identifier: " + std::string(identifier)};
  }
  return {};
}

Result<void> check_content_view_index(std::size_t count, std::size_t index) {
  // With 3 children index 2 passes and 3 is refused; with none, every index is.
  if (index >= count) {
    return Error{"no content view at " + std::to_string(index)};
  }
  return {};
}

Result<void> check_content_view_removal(const std::vector<ContentView>& views, std::size_t index) {
  // The bounds come first because views[index] below is unchecked.
  if (auto exists = check_content_view_index(views.size(), index); !exists) {
    return exists;
  }
  if (views[index].kind == ContentViewKind::WebView) {
    return Error{"the web view cannot be removed from its window"};
  }
  return {};
}

Result<void> check_inner_size(Size inner) {
  // The negated comparison also refuses a NaN, which "width < 1" would let through.
  if (!(inner.width >= 1) || !(inner.height >= 1)) {
    return Error{"a window size must be at least 1 x 1"};
  }
  return {};
}

Result<void> check_frame(const Rect& frame) {
  if (!(frame.width >= 1) || !(frame.height >= 1)) {
    return Error{"a window frame must be at least 1 x 1"};
  }
  return {};
}

Result<void> check_zoom(double factor) {
  // NaN already fails the first test; positive infinity passes it and needs isfinite.
  if (!(factor > 0) || !std::isfinite(factor)) {
    return Error{"a zoom factor must be a positive number"};
  }
  return {};
}

Result<void> check_history_step(bool back, bool possible) {
  // Only `possible` decides; `back` picks the wording.
  if (!possible) {
    return Error{back ? "there is no earlier page" : "there is no later page"};
  }
  return {};
}

Error no_screen() {
  return Error{"there is no screen"};
}

Error no_menu_bar_installed() {
  return Error{"no menu bar is installed"};
}

Error no_check_item(std::string_view id) {
  return Error{"no check item with id " + std::string(id) + " is installed"};
}

}  // namespace shell::detail
