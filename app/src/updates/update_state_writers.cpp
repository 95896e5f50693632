#include "updates/update_state.h"

#include <string>
#include <utility>

#include "shell/app.h"

namespace pellora {

void set_update_state(const shell::AppHandle& app, std::string version, UpdatePhase phase) {
  UpdateState state{std::move(version), std::move(phase)};
  nlohmann::json json = update_state_json(state);
  const bool failed = is_failed(state.phase);
  {
    auto slot = lock_update_state();
    *slot = std::move(state);
  }
  (void)app.send_event_to_window(kUpdateWindowLabel, std::string(kUpdateStateEvent),
                                 std::move(json));
  if (!failed) {
    return;
  }
  // The failed view needs room for the reason, the steps and the buttons, and the user may now
  // close the window.
  if (auto window = app.window_by_label(kUpdateWindowLabel)) {
    (void)window->resize(kFailedUpdateWindowSize);
    (void)window->set_closable(true);
    (void)window->center();
    (void)window->show();
    (void)window->focus();
  }
}

void set_update_phase(const shell::AppHandle& app, UpdatePhase phase) {
  std::string version;
  {
    auto slot = lock_update_state();
    if (slot->has_value()) {
      version = (*slot)->version;
    }
  }
  set_update_state(app, std::move(version), std::move(phase));
}

}  // namespace pellora
