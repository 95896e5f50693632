/*
 * Runs update checks against a scripted update service and a platform made of lambdas over the
 * fixture's own fields. A test sets those fields, starts a check, and reads back what was
 * recorded: timeouts, downloads, installs, pauses, spawned commands. A check runs on its own
 * thread while the test's thread runs the main loop, so the records should be read once the check
 * has ended or is known to be waiting. The stored update state belongs to the process, not the
 * application, and is therefore emptied around each test.
 */
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pellora/app_config.h"
#include "shell/page_scheme.h"
#include "support/pellora_app_fixture.h"
#include "updates/update_checks.h"
#include "updates/update_service.h"
#include "updates/update_state.h"
#include "updates/update_window.h"

namespace pellora::testing {

// A self-update service with scripted outcomes that records how it was called.
class ScriptedService final : public UpdateService {
 public:
  using DownloadScript = std::function<shell::Result<std::vector<std::uint8_t>, shell::UpdateError>(
      const shell::UpdateChunkCallback&, const shell::UpdateEndCallback&)>;

  // Success with an empty optional: unless a test says otherwise, a check works and finds no
  // update.
  shell::Result<std::optional<shell::Update>, shell::UpdateError> check_result{
      std::optional<shell::Update>{}};
  // By default the download arrives as one chunk of 4 bytes out of 4, then the end callback, then
  // the bytes. Tests replace it to fail or to act in the middle of a download.
  DownloadScript download_script = [](const shell::UpdateChunkCallback& on_chunk,
                                      const shell::UpdateEndCallback& on_end) {
    on_chunk(4, 4);
    on_end();
    return shell::Result<std::vector<std::uint8_t>, shell::UpdateError>(
        std::vector<std::uint8_t>{1, 2, 3, 4});
  };
  shell::Result<void, shell::UpdateError> install_result;

  // Mutable because the interface's methods are const and the service is handed out as a pointer
  // to const.
  mutable std::vector<std::chrono::milliseconds> check_timeouts;
  mutable int downloads = 0;
  mutable std::vector<std::filesystem::path> download_bundles;
  mutable std::vector<std::filesystem::path> installs;

  shell::Result<std::optional<shell::Update>, shell::UpdateError> check(
      std::chrono::milliseconds timeout) const override {
    // One entry is added per call, so the vector's size also serves as the number of checks made.
    check_timeouts.push_back(timeout);
    return check_result;
  }
  shell::Result<shell::ArchiveFile, shell::UpdateError> download(
      const shell::Update& update, const std::filesystem::path& bundle_path,
      const shell::UpdateChunkCallback& on_chunk,
      const shell::UpdateEndCallback& on_end) const override {
    (void)update;
    ++downloads;
    download_bundles.push_back(bundle_path);
    auto bytes = download_script(on_chunk, on_end);
    if (!bytes) {
      return bytes.error();
    }
    // Only the byte count goes into the archive; the scripted bytes themselves are dropped.
    return shell::ArchiveFile({}, -1, bytes->size());
  }
  shell::Result<void, shell::UpdateError> install(
      const shell::Update& update, const shell::ArchiveFile& archive,
      const std::filesystem::path& bundle_path) const override {
    (void)update;
    (void)archive;
    // Recorded before the scripted result is returned, so failed installations are listed too.
    installs.push_back(bundle_path);
    return install_result;
  }
};

inline shell::Update release(std::string version, std::optional<std::string> notes = {}) {
  shell::Update update;
  update.version = std::move(version);
  update.current_version = std::string(config::kVersion);  // the running program's
  update.notes = std::move(notes);
  update.target = "linux-x86_64";
  update.download_url = "https://localhost/downloads/mac/Pellora-" + update.version + ".tar.gz";
  update.signature = "c2lnbmF0dXJl";
  return update;
}

// A fresh folder below the system's temporary folder, removed with the object.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pellora-updates-XXXXXX");
    // mkdtemp writes the chosen name over the X's in place, so the path may be taken from the
    // string only afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "mkdtemp failed";
    }
    path_ = pattern;
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    // A test may have taken away write permission, which would make the removal fail. Both calls
    // use the error_code overloads, as an exception must not leave the destructor.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would remove the same folder a second time, while the other object might still be using
  // it.
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Pellora around the in-memory shell, with the updater's process-wide state empty before and
// after each test and a platform that tests control.
class UpdateChecksTest : public PelloraAppTest {
 protected:
  void SetUp() override {
    // Comes before the launch, so the application never starts with the state of an earlier test.
    reset_process_state();
    PelloraAppTest::SetUp();
    service_ = std::make_shared<ScriptedService>();
    // The lambdas read the fixture's fields when they are called, not now, so a test can set
    // service_error_ or spawn_error_ after SetUp and still take effect.
    platform_.open_service = [this]() -> shell::Result<std::shared_ptr<const UpdateService>> {
      if (service_error_) {
        return shell::Error{*service_error_};
      }
      return std::shared_ptr<const UpdateService>(service_);
    };
    platform_.executable_path = [this] { return executable_; };
    platform_.monotonic_now = [this] { return clock_; };
    platform_.pause = [this](std::chrono::milliseconds duration) { pauses_.push_back(duration); };
    platform_.spawn_detached = [this](const std::vector<std::string>& argv) -> shell::Result<void> {
      // The command is recorded even when the spawn is scripted to fail.
      spawned_.push_back(argv);
      if (spawn_error_) {
        return shell::Error{*spawn_error_};
      }
      return {};
    };
    platform_.remove_update_leftovers = [this](const std::filesystem::path& bundle) {
      leftover_sweeps_.push_back(bundle);
      return leftovers_;
    };
    platform_.process_id = static_cast<std::int64_t>(getpid());
  }
  void TearDown() override { reset_process_state(); }

  static void reset_process_state() {
    // The lock guards an optional, and the arrow reaches through to it: this empties the stored
    // state, and the lock is released at the end of the statement.
    lock_update_state()->reset();
  }

  std::string running_version() { return handle().context().package.version.to_string(); }

  // A check of `kind` on a thread of its own; the test's thread runs the loop meanwhile.
  class RunningCheck {
   public:
    RunningCheck(UpdateChecksTest& test, CheckKind kind) : test_(test) {
      // A check may wait for the main loop, for instance for the answer to a dialog, so running it
      // on the test's thread would leave nobody to run that loop.
      thread_ = std::thread([this, kind] {
        check_for_updates(test_.handle(), kind, test_.platform_);
        done_ = true;
      });
    }
    ~RunningCheck() { finish(); }
    RunningCheck(const RunningCheck&) = delete;
    RunningCheck& operator=(const RunningCheck&) = delete;

    // Runs the loop until the check has ended, then until idle.
    void finish() {
      // After the join the thread is no longer joinable, so the destructor's call does nothing
      // when the test has already called finish().
      if (thread_.joinable()) {
        EXPECT_TRUE(test_.app().run_until([this] { return done_.load(); })) << "check hangs";
        // The check has already been reported as hanging; declining an open dialog may free its
        // thread, since the join below would otherwise wait for ever.
        if (!done_) {
          (void)test_.app().answer_dialog(false);  // do not leave the thread waiting
          (void)test_.app().run_until([this] { return done_.load(); });
        }
        thread_.join();
        test_.app().run_until_idle();
      }
    }
    [[nodiscard]] bool done() const { return done_; }

   private:
    UpdateChecksTest& test_;
    std::atomic<bool> done_{false};
    std::thread thread_;
  };

  // Runs one check to its end and returns what it logged.
  std::string check(CheckKind kind) {
    ::testing::internal::CaptureStderr();
    {
      // The inner block joins the check's thread before the capture of stderr ends, so all that
      // the check logs is in the returned text.
      RunningCheck running(*this, kind);
      running.finish();
    }
    return ::testing::internal::GetCapturedStderr();
  }

  // Runs the loop until a dialog that is not answered yet is on show.
  bool wait_for_open_dialog(std::size_t count) {
    // `count` is a position from one, and answered dialogs stay in the list: with 2 this waits for
    // the second dialog, whatever became of the first.
    return app().run_until([&] {
      const auto shown = app().dialogs();
      return shown.size() >= count && !shown[count - 1].answer.has_value();
    });
  }

  // Opens "update" and listens to its states, as the page does.
  void open_listening_update_window() {
    ASSERT_TRUE(open_update_window(handle()).ok());
    app().run_until_idle();
    const auto reply =
        app().call("update", shell::app_page_url("update.html"), "plugin:event|listen",
                   {{"event", "update-state"}, {"handler", 1}, {"target", "update"}});
    ASSERT_TRUE(reply.ok) << reply.error;
    // Drops what opening and subscribing recorded, so that page_states() begins with the first
    // state sent after this.
    app().clear_records("update");
  }

  // The states the page of "update" received, oldest first.
  std::vector<nlohmann::json> page_states() {
    std::vector<nlohmann::json> states;
    for (const auto& event : app().events("update")) {
      states.push_back(event.payload);
    }
    return states;
  }

  // Returns a copy made under the lock, so the caller can inspect it while a check goes on
  // changing the state.
  static std::optional<UpdateState> stored_state() { return *lock_update_state(); }

  std::shared_ptr<ScriptedService> service_;
  UpdatePlatform platform_;
  std::optional<std::string> service_error_;
  // Must stay declared before executable_, whose initial value is built from this folder's path;
  // members are initialised in the order of their declaration.
  TemporaryFolder home_;  // holds the bundle the program runs from unless a test says otherwise
  std::optional<std::filesystem::path> executable_ =
      home_.path() / "Pellora.app/Contents/MacOS/pellora";
  // Stands still unless a test moves it, so elapsed times are exact.
  std::chrono::steady_clock::time_point clock_{};
  std::vector<std::chrono::milliseconds> pauses_;
  std::vector<std::vector<std::string>> spawned_;
  std::optional<std::string> spawn_error_;
  std::vector<std::filesystem::path> leftover_sweeps_;
  std::vector<std::filesystem::path> leftovers_;
};

}  // namespace pellora::testing
