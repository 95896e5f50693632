/*
 * Builds the updater's message dialogs and attaches them to a suitable window.
 * build_updater_message fills in the texts and takes the parent from updater_dialog_parent;
 * show_updater_message hands the finished dialog to the shell and drops the outcome.
 */
#include "updates/updater_dialogs.h"

#include <utility>
#include <vector>

#include "updates/update_state.h"

namespace pellora {
namespace {

// The ok() test comes first, so the value is read only when the query succeeded.
bool answers_yes(const shell::Result<bool>& answer) {
  return answer.ok() && *answer;
}

}  // namespace

std::optional<shell::Window> updater_dialog_parent(const shell::AppHandle& app) {
  std::vector<shell::Window> candidates;
  for (auto& window : app.windows()) {
    if (window.label() != kUpdateWindowLabel) {
      candidates.push_back(std::move(window));
    }
  }
  // Focus gets a full pass of its own: with A visible and B visible and focused, B is returned
  // although A comes before it.
  for (const auto& window : candidates) {
    if (answers_yes(window.is_visible()) && answers_yes(window.is_focused())) {
      return window;
    }
  }
  for (const auto& window : candidates) {
    if (answers_yes(window.is_visible())) {
      return window;
    }
  }
  return std::nullopt;
}

shell::MessageDialog build_updater_message(const shell::AppHandle& app, shell::MessageKind kind,
                                           std::string headline, std::string detail) {
  shell::MessageDialog dialog;
  dialog.title = std::move(headline);
  dialog.message = std::move(detail);
  dialog.kind = kind;
  dialog.parent = updater_dialog_parent(app);
  return dialog;
}

void show_updater_message(const shell::AppHandle& app, shell::MessageKind kind,
                          std::string headline, std::string detail) {
  (void)app.show_message_dialog(
      build_updater_message(app, kind, std::move(headline), std::move(detail)));
}

}  // namespace pellora
