#include "updates/update_window_command.h"

#include <optional>

#include "updates/installer_download.h"
#include "updates/update_state.h"

namespace pellora {

namespace {

constexpr const char* kStillInProgress = "the update is still in progress";

// A copy of the stored update, taken under the lock and released before anything is done.
std::optional<UpdateState> snapshot_update_state() {
  auto slot = lock_update_state();
  return *slot;
}

}  // namespace

shell::Result<nlohmann::json> mac_update_window(const shell::AppHandle& app,
                                                const shell::Window& caller,
                                                std::string_view action) {
  if (caller.label() != kUpdateWindowLabel) {
    return shell::Error{"not available in this window"};
  }
  const std::optional<UpdateState> stored = snapshot_update_state();
  const bool failed = stored.has_value() && is_failed(stored->phase);
  if (action == "state") {
    return stored ? update_state_json(*stored) : nlohmann::json(nullptr);
  }
  if (action == "close") {
    if (!failed) {
      return shell::Error{kStillInProgress};
    }
    // Cleared before the close request, so that the close rule finds nothing in progress and
    // lets the window go.
    lock_update_state()->reset();
    const auto closed = caller.close();
    if (!closed.ok()) {
      return closed.error();
    }
    return nlohmann::json(nullptr);
  }
  if (action == "download") {
    if (!failed) {
      return shell::Error{kStillInProgress};
    }
    const auto opened = open_installer_download(app);
    if (!opened.ok()) {
      return opened.error();
    }
    return nlohmann::json(nullptr);
  }
  return shell::Error{"unknown action"};
}

}  // namespace pellora
