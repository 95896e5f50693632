#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "shell/app.h"
#include "shell/result.h"
#include "updates/update_service.h"

namespace pellora {

// Who asked for a check. Only a manual check tells the user that the program is up to date,
// that the check failed or that a check is already running.
enum class CheckKind { Automatic, Manual };

// "Automatic" or "Manual", as the log writes it.
std::string_view fmt_check_kind(CheckKind kind);

// The time limit of the manifest request, from connecting to its last body byte.
inline constexpr std::chrono::seconds kManifestTimeLimit{120};

// Exclusive access to the version the user last answered "Later" for, for as long as the guard
// lives. Hold it only to compare or replace.
class LaterVersionGuard {
 public:
  LaterVersionGuard(std::unique_lock<std::mutex> lock, std::optional<std::string>& slot)
      : lock_(std::move(lock)), slot_(&slot) {}
  std::optional<std::string>& operator*() const { return *slot_; }
  std::optional<std::string>* operator->() const { return slot_; }

 private:
  std::unique_lock<std::mutex> lock_;
  std::optional<std::string>* slot_;
};

// What the update checks of one run share: whether a check (with the installation that may
// follow it) runs now, and the version the user last answered "Later" for (empty at start,
// never saved). The application keeps one in its state store for the whole run.
class UpdateChecks {
 public:
  UpdateChecks() = default;
  UpdateChecks(const UpdateChecks&) = delete;
  UpdateChecks& operator=(const UpdateChecks&) = delete;

  LaterVersionGuard lock_later_version() {
    return LaterVersionGuard(std::unique_lock(later_mutex_), later_version_);
  }
  [[nodiscard]] bool in_progress() const { return in_progress_.load(); }
  // Takes the one-check-at-a-time flag; false when a running check holds it.
  bool begin() { return !in_progress_.exchange(true); }
  void end() { in_progress_.store(false); }

 private:
  std::atomic<bool> in_progress_{false};
  std::mutex later_mutex_;
  std::optional<std::string> later_version_;
};

// The application's UpdateChecks (one that was never placed in the state store ends the
// process).
std::shared_ptr<UpdateChecks> update_checks(const shell::AppHandle& app);

// The application's "Later" version, locked.
LaterVersionGuard lock_later_version(const shell::AppHandle& app);

// Whether a check (with the installation that may follow it) is running now.
bool update_check_in_progress(const shell::AppHandle& app);

// The update question's title for release `version`, and its message while `running_version`
// runs; the cleaned release notes appear only when something is left of them. Pure.
std::string update_question_title(std::string_view version);
std::string update_question_message(std::string_view running_version,
                                    std::string_view cleaned_notes);

// One check at a time: a second one meanwhile only logs and, when manual, focuses "update" or
// says a check is running. A failed check is logged and, when manual, reported in a warning.
// Blocks the calling thread (an ordinary thread, never a runtime worker) to the end.
void check_for_updates(const shell::AppHandle& app, CheckKind kind, const UpdatePlatform& platform);

// The check itself: the service asked for the newest release, the up-to-date message, the
// remembered "Later", the Update/Later question and, on "Update", the installation. The error
// is the text of a failed check; what follows the question never fails the check.
shell::Result<void> run_update_check(const shell::AppHandle& app, CheckKind kind,
                                     const UpdatePlatform& platform);

// Runs one update check that the user asked for, to its end, on the calling thread (an
// ordinary thread, never a runtime worker).
void manual_update_check(const shell::AppHandle& app);

// The automatic checks: the leftovers of earlier installations removed, then a check 5 seconds
// later, then one whenever 6 hours have passed on the wall clock since the previous one began
// (or the clock went back), looked at every 10 minutes. The waits are timers on the main loop;
// the removal and each check run on a thread "tarvik-updates" of their own, which nobody waits
// for when the program ends. Returns at once. `wall_clock`: the system clock when empty.
void start_automatic_update_checks(
    const shell::AppHandle& app, UpdatePlatform platform,
    std::function<std::chrono::system_clock::time_point()> wall_clock = {});

// Runs `work` on a new detached thread "tarvik-updates"; false (logged) when none could start.
bool run_on_update_thread(std::function<void()> work);

}  // namespace pellora
