/*
 * Carries an update check from the request to the installation, for manual and automatic checks
 * alike. check_for_updates takes the one-at-a-time flag and calls run_update_check, which asks the
 * service, then the user, then starts the installation; an error comes back to be logged and
 * perhaps shown. The shared UpdateChecks object links the threads: its atomic flag admits one
 * check, and its mutex guards the version last answered with Later. The automatic schedule waits
 * on main-loop timers but does its blocking work on detached threads.
 */
#include "updates/update_checks.h"

#include <atomic>
#include <memory>
#include <utility>

#include "shell/threads.h"
#include "updates/check_schedule.h"
#include "updates/release_notes.h"
#include "updates/update_install.h"
#include "updates/update_state.h"
#include "updates/updater_dialogs.h"
#include "updates/updater_log.h"

namespace pellora {
namespace {

// Clears the single-flight flag however the check ends.
class CheckInProgressReset {
 public:
  explicit CheckInProgressReset(UpdateChecks& checks) : checks_(checks) {}
  CheckInProgressReset(const CheckInProgressReset&) = delete;
  CheckInProgressReset& operator=(const CheckInProgressReset&) = delete;
  ~CheckInProgressReset() { checks_.end(); }

 private:
  // Only a reference, so the UpdateChecks object must outlive this guard.
  UpdateChecks& checks_;
};

// The lock is released on return, so it is not held while the question is on screen.
bool later_chosen_for(const shell::AppHandle& app, const std::string& version) {
  auto later = lock_later_version(app);
  return later->has_value() && **later == version;
}

}  // namespace

std::string_view fmt_check_kind(CheckKind kind) {
  return kind == CheckKind::Automatic ? "Automatic" : "Manual";
}

std::shared_ptr<UpdateChecks> update_checks(const shell::AppHandle& app) {
  return app.state<UpdateChecks>();
}

LaterVersionGuard lock_later_version(const shell::AppHandle& app) {
  return update_checks(app)->lock_later_version();
}

bool update_check_in_progress(const shell::AppHandle& app) {
  return update_checks(app)->in_progress();
}

std::string update_question_title(std::string_view version) {
  return "Pellora " + std::string(version) + " is available";
}

std::string update_question_message(std::string_view running_version,
                                    std::string_view cleaned_notes) {
  std::string message = "You have version " + std::string(running_version) + ".";
  if (!cleaned_notes.empty()) {
    message += "\n\nWhat's new:\n";
    message += cleaned_notes;
  }
  message += "\n\nPellora restarts to finish the update.";
  return message;
}

shell::Result<void> run_update_check(const shell::AppHandle& app, CheckKind kind,
                                     const UpdatePlatform& platform) {
  const std::string running = app.context().package.version.to_string();
  auto service = platform.open_service();
  if (!service) {
    return service.error();
  }
  log_updater("checking for updates (" + std::string(fmt_check_kind(kind)) + ", current version " +
              running + ")");
  auto release = (*service)->check(kManifestTimeLimit);
  if (!release) {
    return shell::Error{release.error().text};
  }
  // There are two layers here: the Result says whether the request worked, the optional inside it
  // whether there is a release to offer.
  if (!release->has_value()) {
    log_updater("up to date (" + running + ")");
    if (kind == CheckKind::Manual) {
      show_updater_message(app, shell::MessageKind::Info,
                           "Pellora is up to date (" + running + ").", "");
    }
    return {};
  }
  // Refers into release, which therefore has to live until install_update returns.
  const shell::Update& update = **release;
  log_updater("version " + update.version + " is available");
  // Only an automatic check respects the remembered Later; a manual one asks again. The versions
  // must match exactly, so after Later for 1.4.0 a release 1.4.1 is still offered.
  if (kind == CheckKind::Automatic && later_chosen_for(app, update.version)) {
    log_updater("the user chose Later for this version; not asking again until the next launch");
    return {};
  }

  auto question = build_updater_message(
      app, shell::MessageKind::Info, update_question_title(update.version),
      update_question_message(running, clean_release_notes(update.notes.value_or(""))));
  question.buttons = std::pair<std::string, std::string>{"Update", "Later"};
  const auto answer = app.ask_message_dialog(std::move(question));
  if (!answer) {
    // The user saw no question, so nothing is decided; the check failed.
    return answer.error();
  }
  if (!*answer) {
    // The guard in the assignment below is a temporary, so the mutex is held for that one
    // statement, after the user has answered.
    log_updater("the user chose Later");
    *lock_later_version(app) = update.version;
    return {};
  }
  install_update(app, update, **service, platform);
  return {};
}

void check_for_updates(const shell::AppHandle& app, CheckKind kind,
                       const UpdatePlatform& platform) {
  // Declared before the reset guard and so destroyed after it, which keeps the guard's reference
  // valid.
  const std::shared_ptr<UpdateChecks> checks = update_checks(app);
  if (!checks->begin()) {
    // The running check owns the flag; it is left alone.
    log_updater("a check is already in progress");
    if (kind == CheckKind::Manual) {
      if (auto window = app.window_by_label(kUpdateWindowLabel)) {
        (void)window->focus();
      } else {
        show_updater_message(app, shell::MessageKind::Info,
                             "Pellora is already checking for updates.", "");
      }
    }
    return;
  }
  // Created only once begin() has succeeded: a refused check that built this guard would clear the
  // flag of the running one. The flag stays taken until this function returns, which covers the
  // installation and the failure message too.
  const CheckInProgressReset reset(*checks);
  const auto checked = run_update_check(app, kind, platform);
  if (!checked) {
    log_updater("check failed: " + checked.error().text);
    if (kind == CheckKind::Manual) {
      show_updater_message(
          app, shell::MessageKind::Warning, "Could not check for updates.",
          "Check your internet connection and try again later.\n\n" + checked.error().text);
    }
  }
}

void manual_update_check(const shell::AppHandle& app) {
  check_for_updates(app, CheckKind::Manual, system_update_platform(app));
}

void start_automatic_update_checks(
    const shell::AppHandle& app, UpdatePlatform platform,
    std::function<std::chrono::system_clock::time_point()> wall_clock) {
  // The hooks and threads outlive this call, so they share ownership of one constant platform
  // instead of referring to the parameter.
  auto shared = std::make_shared<const UpdatePlatform>(std::move(platform));
  CheckTimerHooks hooks;
  hooks.after = [app](std::chrono::milliseconds delay, std::function<void()> next) {
    return static_cast<bool>(app.run_on_main_after(delay, std::move(next)));
  };
  if (wall_clock) {
    hooks.now = std::move(wall_clock);
  } else {
    hooks.now = [] { return std::chrono::system_clock::now(); };
  }
  hooks.check = [app, shared](std::function<void()> done) {
    // A second copy is needed because done moves into the thread's work. If the thread cannot
    // start, that work never runs, and without this copy the schedule would stop for good.
    auto next = done;
    const bool started = run_on_update_thread([app, shared, done = std::move(done)] {
      // done() follows the whole check, so the next look at the clock is counted from its end,
      // while the 6 hours run from its start. After a check of 20 minutes, the first look comes 30
      // minutes into the period.
      check_for_updates(app, CheckKind::Automatic, *shared);
      done();
    });
    if (!started) {
      next();  // no check this time; the schedule goes on
    }
  };
  // An installation cut short (a kill, a power loss) leaves its hidden folders behind; they
  // go before the schedule starts.
  (void)run_on_update_thread([shared, hooks = std::move(hooks)]() mutable {
    // Both steps run in this order on one thread, so the first automatic check cannot begin an
    // installation while the leftovers are still being removed.
    remove_earlier_update_leftovers(*shared);
    start_check_schedule(std::move(hooks));
  });
}

bool run_on_update_thread(std::function<void()> work) {
  auto thread =
      shell::start_thread({.name = "tarvik-updates", .stack_size = std::nullopt}, std::move(work));
  if (!thread) {
    log_updater("could not start the update thread: " + thread.error().text);
    return false;
  }
  // Nobody joins this thread, so the work must own what it uses; the callers above capture the
  // handle and shared pointers by value.
  thread->detach();
  return true;
}

}  // namespace pellora
