#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "shell/geometry.h"

namespace shell {
class AppHandle;
}  // namespace shell

namespace pellora {

// The phases of an update in progress.
struct UpdateDownloading {
  std::uint64_t received = 0;          // bytes of the archive received so far
  std::optional<std::uint64_t> total;  // the size the download announced
  friend bool operator==(const UpdateDownloading&, const UpdateDownloading&) = default;
};
struct UpdateInstalling {
  friend bool operator==(const UpdateInstalling&, const UpdateInstalling&) = default;
};
struct UpdateRestarting {
  friend bool operator==(const UpdateRestarting&, const UpdateRestarting&) = default;
};
struct UpdateFailed {
  std::string reason;  // one of the installer's reason texts
  std::string detail;  // the error's own text; may be empty
  friend bool operator==(const UpdateFailed&, const UpdateFailed&) = default;
};

using UpdatePhase =
    std::variant<UpdateDownloading, UpdateInstalling, UpdateRestarting, UpdateFailed>;

// The update being installed: the version as the manifest names it, and where it stands.
struct UpdateState {
  std::string version;
  UpdatePhase phase;
  friend bool operator==(const UpdateState&, const UpdateState&) = default;
};

inline bool is_failed(const UpdatePhase& phase) {
  return std::holds_alternative<UpdateFailed>(phase);
}

// The JSON object the update page reads: "version", "phase" and the phase's own members, in
// alphabetical order of their keys; an unknown total is null. Pure.
nlohmann::json update_state_json(const UpdateState& state);

// Exclusive access to the process-wide update slot for as long as the guard lives. Empty means
// that no update is in progress and no failure is on show.
class UpdateStateGuard {
 public:
  UpdateStateGuard(std::unique_lock<std::mutex> lock, std::optional<UpdateState>& slot)
      : lock_(std::move(lock)), slot_(&slot) {}

  std::optional<UpdateState>& operator*() const { return *slot_; }
  std::optional<UpdateState>* operator->() const { return slot_; }

 private:
  std::unique_lock<std::mutex> lock_;
  std::optional<UpdateState>* slot_;
};

namespace detail {
struct UpdateStateSlot {
  std::mutex mutex;
  std::optional<UpdateState> state;
};
// Made on first use; lives until the process ends.
inline UpdateStateSlot& update_state_slot() {
  static UpdateStateSlot slot;
  return slot;
}
}  // namespace detail

// Locks the update slot. Hold the guard only for a decision or a replacement, never across a
// window operation or another lock.
inline UpdateStateGuard lock_update_state() {
  auto& slot = detail::update_state_slot();
  return UpdateStateGuard(std::unique_lock(slot.mutex), slot.state);
}

// The label of the update progress window and the event that carries each new state to it.
inline constexpr std::string_view kUpdateWindowLabel = "update";
inline constexpr std::string_view kUpdateStateEvent = "update-state";
// The inner size of "update" once an update has failed.
inline constexpr shell::Size kFailedUpdateWindowSize{460, 364};

// Replaces the stored update with `version` at `phase`, then sends the new state's JSON form as
// "update-state" to the listeners of "update". On Failed it then enlarges "update" to its failed
// view and makes it closable, centred, shown and focused. Every send and window error is
// ignored; the state is stored first in every case. Any thread; the lock is never held across
// the send or a window operation.
void set_update_state(const shell::AppHandle& app, std::string version, UpdatePhase phase);

// set_update_state with the stored record's version (empty when nothing is stored).
void set_update_phase(const shell::AppHandle& app, UpdatePhase phase);

}  // namespace pellora
