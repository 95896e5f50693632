/*
 * Takes an accepted update from the question through download, installation and relaunch, with a
 * scripted service, a test clock and recorded spawns. The path in executable_ decides which bundle
 * is replaced, or that the update is refused before any download. Progress and failure are read
 * from the states sent to the update window and from the stored record; when that window cannot be
 * created, a dialog carries the failure instead. Such settings have to be in place before
 * update_to, which runs the whole check and returns its log.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "update_checks_fixture.h"
#include "updates/installer_download.h"
#include "updates/relaunch.h"
#include "updates/update_failure.h"
#include "updates/update_install.h"

namespace pellora::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kPrefix = "[pellora] updater: ";

// Answers "Update" to the question of a manual check for 1.2.0 and runs it to its end.
class UpdateInstallTest : public UpdateChecksTest {
 protected:
  // The check is manual so that a version put off earlier cannot hold back the question, and the
  // queued true accepts it.
  std::string update_to(std::string version = "1.2.0") {
    service_->check_result = std::optional<shell::Update>(release(std::move(version)));
    app().queue_dialog_answer(true);
    return check(CheckKind::Manual);
  }

  // A download of `chunks` bytes each, `step` apart on the monotonic clock, then its end.
  void script_download(std::vector<std::size_t> chunks, std::optional<std::uint64_t> total,
                       std::chrono::milliseconds step,
                       std::optional<shell::UpdateError> error = std::nullopt) {
    // The script runs later, inside the check, so the arguments are captured by value; clock_ is
    // reached through the fixture.
    service_->download_script = [this, chunks, total, step, error](
                                    const shell::UpdateChunkCallback& on_chunk,
                                    const shell::UpdateEndCallback& on_end)
        -> shell::Result<std::vector<std::uint8_t>, shell::UpdateError> {
      std::size_t received = 0;
      for (const auto length : chunks) {
        // The clock moves after the chunk is reported, so chunk n arrives at (n - 1) * step: with
        // a step of 30 ms, chunk 1 at 0 ms and chunk 5 at 120 ms. The throttling tests count on
        // this.
        on_chunk(length, total);
        received += length;
        clock_ += step;
      }
      // The end is reported before an error is returned, so a failing download, such as one with a
      // bad signature, still passes through Installing before it reaches the failed state.
      on_end();
      if (error) {
        return *error;
      }
      return std::vector<std::uint8_t>(received, 0x5a);
    };
  }

  static nlohmann::json downloading(std::uint64_t received, std::optional<std::uint64_t> total) {
    return update_state_json({"1.2.0", UpdateDownloading{received, total}});
  }
  static nlohmann::json phase(UpdatePhase value) { return update_state_json({"1.2.0", value}); }
};

TEST_F(UpdateInstallTest, SuccessPublishesEachStepInstallsAndRelaunches) {
  TemporaryFolder folder;
  // Only a path: the bundle is never created on disk. The folder is real because the write check
  // puts its probe file there, and it has to be empty again at the end.
  const auto bundle = folder.path() / "Pellora.app";
  executable_ = bundle / "Contents/MacOS/pellora";
  open_listening_update_window();
  script_download({4}, 4, std::chrono::milliseconds(1));
  const std::string log = update_to();

  EXPECT_EQ(page_states(),
            (std::vector<nlohmann::json>{downloading(0, std::nullopt), downloading(4, 4),
                                         phase(UpdateInstalling{}), phase(UpdateRestarting{})}));
  EXPECT_EQ(service_->installs, std::vector<std::filesystem::path>{bundle});
  EXPECT_EQ(pauses_, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(900)});
  ASSERT_EQ(spawned_.size(), 1u);
  // For sh -c, the first word after the script is $0 and the next is $1. The script so receives
  // the process id and the bundle path as parameters, and the path is not pasted into the script
  // text.
  EXPECT_EQ(spawned_[0], (std::vector<std::string>{"/bin/sh", "-c", std::string(kRelaunchScript),
                                                   std::to_string(getpid()), bundle.native()}));
  // The helper opens the new copy after this process has gone, so the application ends plainly
  // with code 0. The built-in restart is left to the case where the helper cannot be started.
  EXPECT_TRUE(app().exited());
  EXPECT_EQ(app().exit_code(), 0);
  EXPECT_FALSE(app().restart_requested());
  EXPECT_THAT(log, HasSubstr(std::string(kPrefix) +
                             "downloading https://localhost/downloads/mac/Pellora-1.2.0.tar.gz\n" +
                             kPrefix + "downloaded and verified 4 bytes\n" + kPrefix +
                             "installed version 1.2.0, relaunching\n" + kPrefix + "relaunching " +
                             bundle.native() + " after exit\n"));
  const auto window = app().window("update");
  // Closing is blocked while the update runs; the failure tests below expect it to be possible
  // again.
  EXPECT_FALSE(window.closable);
  EXPECT_EQ(window.content.width, 440);
  EXPECT_EQ(window.content.height, 190);
  // The probe was removed again.
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    ADD_FAILURE() << "left behind: " << entry.path();
  }
}

TEST_F(UpdateInstallTest, AFailedHelperUsesTheStandardRestart) {
  TemporaryFolder folder;
  executable_ = folder.path() / "Pellora.app/Contents/MacOS/pellora";
  // The installation has already succeeded by the time the helper is started, so a failed start
  // must still end in a restart.
  spawn_error_ = "no shell";
  const std::string failed_helper = update_to();
  EXPECT_THAT(failed_helper, HasSubstr(std::string(kPrefix) +
                                       "relaunch helper failed (no shell), using the standard "
                                       "restart\n"));
  EXPECT_TRUE(app().restart_requested());
}

TEST_F(UpdateInstallTest, OnlyTheBundleAroundTheProgramIsEverReplaced) {
  struct Case {
    const char* name;
    std::optional<std::filesystem::path> executable;
  };
  // The bundle is the third parent of the program, and it counts only in the shape
  // Name.app/Contents/MacOS/program. Contents/bin does have Pellora.app as third parent, but the
  // wrong folder below it; for Pellora.app/MacOS the third parent is home_ itself, and for
  // MacOS.app it is x.
  const std::vector<Case> cases{
      {"a tools folder", home_.path() / "tools/pellora/bin/pellora"},
      {"a system folder", std::filesystem::path("/usr/local/bin/pellora")},
      {"inside a bundle, not in Contents/MacOS", home_.path() / "Pellora.app/Contents/bin/pellora"},
      {"in the bundle's own folder", home_.path() / "Pellora.app/MacOS/pellora"},
      {"a folder named like a bundle", home_.path() / "x/Contents/MacOS.app/pellora"},
      {"the path is unknown", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The zero and empty expectations below are meant for one case at a time, so the service's
    // records are emptied before each.
    reset_process_state();
    service_->downloads = 0;
    service_->installs.clear();
    executable_ = c.executable;
    open_listening_update_window();
    const std::string log = update_to();
    EXPECT_EQ(service_->downloads, 0);
    EXPECT_TRUE(service_->installs.empty());
    EXPECT_THAT(log, HasSubstr(std::string(kPrefix) + "cannot update in place"));
    EXPECT_THAT(log, HasSubstr(std::string(kPrefix) + "update failed: " + kNotInstalledReason));
    const auto stored = stored_state();
    ASSERT_TRUE(stored.has_value());
    const auto* failed = std::get_if<UpdateFailed>(&stored->phase);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->reason, kNotInstalledReason);
    // The reason is the same text for every case; the path appears in the detail, which has none
    // to name when the path is unknown.
    if (c.executable) {
      EXPECT_THAT(failed->detail, HasSubstr(c.executable->native()));
    }
    EXPECT_TRUE(app().window("update").closable);
    EXPECT_FALSE(app().exited());
    EXPECT_FALSE(app().restart_requested());
    (void)app().call("update", shell::app_page_url("update.html"), "mac_update_window",
                     {{"action", "close"}});
    // The close takes effect when the loop runs. It clears the record and removes the window, so
    // the next case opens a fresh one.
    app().run_until_idle();
  }
}

TEST_F(UpdateInstallTest, TheDownloadGoesBesideTheBundleThatIsReplaced) {
  (void)update_to();
  const auto bundle = home_.path() / "Pellora.app";
  EXPECT_EQ(service_->download_bundles, std::vector<std::filesystem::path>{bundle});
  EXPECT_EQ(service_->installs, std::vector<std::filesystem::path>{bundle});
}

TEST_F(UpdateInstallTest, LeftoversOfEarlierUpdatesAreRemovedOnlyBesideABundle) {
  // The sweep itself is scripted: leftovers_ is what it reports as removed, and leftover_sweeps_
  // records the bundle it was asked about.
  leftovers_ = {home_.path() / ".Pellora.app.update-12-abcdef"};
  ::testing::internal::CaptureStderr();
  remove_earlier_update_leftovers(platform_);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(leftover_sweeps_, std::vector<std::filesystem::path>{home_.path() / "Pellora.app"});
  EXPECT_EQ(log, std::string(kPrefix) + "removed " + leftovers_[0].native() +
                     ", left by an earlier update\n");

  // leftovers_ is still set, so an empty record below means that the sweep was not asked for at
  // all, rather than that it found nothing.
  leftover_sweeps_.clear();
  executable_ = home_.path() / "tools/bin/pellora";
  remove_earlier_update_leftovers(platform_);
  executable_ = std::nullopt;
  remove_earlier_update_leftovers(platform_);
  EXPECT_TRUE(leftover_sweeps_.empty()) << "no bundle, so nothing beside it is ours";
}

struct LocationCase {
  const char* name;
  std::string executable;
  std::string reason;
};

class InstallLocationTest : public UpdateInstallTest,
                            public ::testing::WithParamInterface<LocationCase> {};

TEST_P(InstallLocationTest, RefusesWithoutDownloading) {
  executable_ = GetParam().executable;
  open_listening_update_window();
  const std::string log = update_to();
  EXPECT_EQ(service_->downloads, 0);
  const auto bundle =
      std::filesystem::path(GetParam().executable).parent_path().parent_path().parent_path();
  EXPECT_THAT(log, HasSubstr(std::string(kPrefix) + "cannot update in place at " + bundle.native() +
                             ": " + GetParam().reason + "\n"));
  // The log puts a space between reason and detail. The detail is empty here, which leaves that
  // space just before the line end.
  EXPECT_THAT(log, HasSubstr(std::string(kPrefix) + "update failed: " + GetParam().reason + " \n"));
  EXPECT_EQ(stored_state(), (UpdateState{"1.2.0", UpdateFailed{GetParam().reason, ""}}));
  EXPECT_TRUE(app().window("update").closable);
  EXPECT_EQ(app().dialogs().size(), 1u) << "only the question";
}

// The cases also pin the order of the path checks: a translocated path under /Volumes is reported
// as translocated, not as another drive. /VolumesX does not match the prefix /Volumes/, so it goes
// on to the write check and is refused there, which counts on the test machine having no writable
// folder of that name.
INSTANTIATE_TEST_SUITE_P(
    Cases, InstallLocationTest,
    ::testing::Values(
        LocationCase{"OtherDrive", "/Volumes/Pellora/Pellora.app/Contents/MacOS/pellora",
                     kOtherDriveReason},
        LocationCase{"Translocated",
                     "/private/var/folders/zz/AppTranslocation/1F2E/d/Pellora.app/Contents/MacOS/"
                     "pellora",
                     kTranslocationReason},
        LocationCase{"TranslocatedOnAnotherDrive",
                     "/Volumes/AppTranslocation/Pellora.app/Contents/MacOS/pellora",
                     kTranslocationReason},
        LocationCase{"NotVolumesWithoutItsSlash", "/VolumesX/Pellora.app/Contents/MacOS/pellora",
                     write_probe_reason("VolumesX")}),
    [](const ::testing::TestParamInfo<LocationCase>& param_info) {
      return std::string(param_info.param.name);
    });

TEST_F(UpdateInstallTest, AProbeThatAlreadyExistsCountsAsWritable) {
  TemporaryFolder folder;
  executable_ = folder.path() / "Pellora.app/Contents/MacOS/pellora";
  // The probe's name is built from the process id, so the test can put a file exactly where the
  // update is about to try one.
  const auto probe = folder.path() / (".pellora-update-check-" + std::to_string(getpid()));
  std::ofstream(probe) << "someone else's";
  (void)update_to();
  EXPECT_EQ(service_->downloads, 1);
  EXPECT_TRUE(std::filesystem::exists(probe)) << "a file that was there is not removed";
}

TEST_F(UpdateInstallTest, AnUnwritableFolderIsNamedBetweenCurlyQuotes) {
  TemporaryFolder folder;
  std::filesystem::path parent;
  if (geteuid() == 0) {
    // Permissions do not stop the superuser; /proc takes no new files from anyone.
    parent = "/proc";
  } else {
    parent = folder.path() / "Shared Apps";
    std::filesystem::create_directory(parent);
    // Read and search without write: the folder can be found and listed but takes no new file, so
    // the probe fails.
    std::filesystem::permissions(
        parent, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  }
  executable_ = parent / "Pellora.app/Contents/MacOS/pellora";
  open_listening_update_window();
  (void)update_to();
  EXPECT_EQ(service_->downloads, 0);
  // Only the last part of the path is named: a temporary folder ending in /Shared Apps is shown as
  // Shared Apps.
  const std::string expected =
      "Your Mac account cannot change the \u201c" + parent.filename().native() +
      "\u201d folder that Pellora is in, so the app cannot replace itself.";
  EXPECT_EQ(stored_state(), (UpdateState{"1.2.0", UpdateFailed{expected, ""}}));
  std::filesystem::permissions(parent, std::filesystem::perms::owner_all);
}

TEST_F(UpdateInstallTest, ProgressWithATotalIsThrottledAndEndsOnTheLastChunk) {
  open_listening_update_window();
  // Ten chunks of 100 bytes, 30 ms apart: the first, those 100 ms after the last publication,
  // and the one that reaches the total.
  script_download(std::vector<std::size_t>(10, 100), 1000, std::chrono::milliseconds(30));
  (void)update_to();
  // By arrival: chunk 1 at 0 ms (100 bytes), chunk 5 at 120 ms (500) and chunk 9 at 240 ms (900)
  // are published, while chunk 4 at 90 ms is too early. Chunk 10 comes at 270 ms, just 30 ms after
  // the last publication, and gets through because it reaches the total of 1000.
  EXPECT_EQ(page_states(),
            (std::vector<nlohmann::json>{downloading(0, std::nullopt), downloading(100, 1000),
                                         downloading(500, 1000), downloading(900, 1000),
                                         downloading(1000, 1000), phase(UpdateInstalling{}),
                                         phase(UpdateRestarting{})}));
}

TEST_F(UpdateInstallTest, ProgressWithoutATotalIsOnlyThrottled) {
  open_listening_update_window();
  script_download(std::vector<std::size_t>(10, 100), std::nullopt, std::chrono::milliseconds(30));
  (void)update_to();
  // The timing is the same, but without a total no chunk can be known as the last one. Chunk 10 is
  // held back, and the page goes from 900 bytes straight to Installing although 1000 were
  // received.
  EXPECT_EQ(page_states(), (std::vector<nlohmann::json>{
                               downloading(0, std::nullopt), downloading(100, std::nullopt),
                               downloading(500, std::nullopt), downloading(900, std::nullopt),
                               phase(UpdateInstalling{}), phase(UpdateRestarting{})}));
}

// during_download picks where the error is returned, from the download script or from the
// installation. reason is the sentence chosen for the user, and the error's own text goes along as
// the detail.
struct ServiceFailureCase {
  const char* name;
  bool during_download;
  shell::UpdateError error;
  std::string reason;
};

class ServiceFailureTest : public UpdateInstallTest,
                           public ::testing::WithParamInterface<ServiceFailureCase> {};

TEST_P(ServiceFailureTest, EndsInTheFailedViewWithTheErrorAsDetail) {
  const auto& param = GetParam();
  open_listening_update_window();
  if (param.during_download) {
    script_download({8}, 8, std::chrono::milliseconds(1), param.error);
  } else {
    service_->install_result = param.error;
  }
  const std::string log = update_to();
  EXPECT_EQ(stored_state(), (UpdateState{"1.2.0", UpdateFailed{param.reason, param.error.text}}));
  const auto states = page_states();
  // Guards the index below: size() is unsigned, so subtracting 2 from a shorter list would wrap
  // around.
  ASSERT_GE(states.size(), 2u);
  EXPECT_EQ(states[states.size() - 2], phase(UpdateInstalling{})) << "Installing comes first";
  EXPECT_EQ(states.back(), phase(UpdateFailed{param.reason, param.error.text}));
  EXPECT_THAT(log, HasSubstr(std::string(kPrefix) + "update failed: " + param.reason + " " +
                             param.error.text + "\n"));
  // A failed download never gets as far as the installer; a failed installation was tried once and
  // not repeated.
  EXPECT_EQ(service_->installs.size(), param.during_download ? 0u : 1u);
  EXPECT_TRUE(spawned_.empty());
  EXPECT_FALSE(app().restart_requested());
  EXPECT_FALSE(update_check_in_progress(handle()));
}

// Builds an error whose parts agree: a signature error also gets VerificationFailed, and a
// file-system error passes its cause in fs, on which the choice of reason depends.
shell::UpdateError error(shell::UpdateErrorKind kind, std::string text,
                         shell::FileSystemErrorKind fs = shell::FileSystemErrorKind::None) {
  shell::UpdateError e{kind, std::move(text), fs, shell::SignatureFailure::None};
  if (kind == shell::UpdateErrorKind::Signature) {
    e.signature = shell::SignatureFailure::VerificationFailed;
  }
  return e;
}

using Kind = shell::UpdateErrorKind;
using Fs = shell::FileSystemErrorKind;

// The reason follows the kind of error, not the step it came from: a signature error gives
// kSignatureReason and a denied permission kNotAllowedReason in both steps. A full or read-only
// disk gives kNotInstalledReason. Network and HTTP errors, tried here in the download, give
// kDownloadReason.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServiceFailureTest,
    ::testing::Values(
        ServiceFailureCase{"DownloadSignature", true,
                           error(Kind::Signature, "signature verification failed"),
                           kSignatureReason},
        ServiceFailureCase{"DownloadNetwork", true, error(Kind::Network, "connection reset"),
                           kDownloadReason},
        ServiceFailureCase{"DownloadHttp", true,
                           error(Kind::Http, "Download request failed with status: 404"),
                           kDownloadReason},
        // The download is written beside the bundle: a file-system error there is the
        // installation's, not the connection's.
        ServiceFailureCase{"DownloadNoSpace", true,
                           error(Kind::FileSystem, "No space left on device", Fs::NoSpace),
                           kNotInstalledReason},
        ServiceFailureCase{"DownloadPermissionDenied", true,
                           error(Kind::FileSystem, "Permission denied", Fs::PermissionDenied),
                           kNotAllowedReason},
        ServiceFailureCase{"InstallSignature", false, error(Kind::Signature, "bad signature"),
                           kSignatureReason},
        ServiceFailureCase{"InstallAuthenticationRefused", false,
                           error(Kind::AuthenticationRefused, "cancelled"), kNotAllowedReason},
        ServiceFailureCase{"InstallPermissionDenied", false,
                           error(Kind::FileSystem, "Permission denied", Fs::PermissionDenied),
                           kNotAllowedReason},
        ServiceFailureCase{"InstallReadOnly", false,
                           error(Kind::FileSystem, "Read-only file system", Fs::ReadOnly),
                           kNotInstalledReason},
        ServiceFailureCase{"InstallOther", false, error(Kind::Other, "no bundle in the archive"),
                           kNotInstalledReason}),
    [](const ::testing::TestParamInfo<ServiceFailureCase>& param_info) {
      return std::string(param_info.param.name);
    });

TEST_F(UpdateInstallTest, WithoutTheWindowTheDialogOffersTheInstaller) {
  app().fail_operation("create_window", "no display", 1);
  script_download({8}, 8, std::chrono::milliseconds(1), error(Kind::Network, "connection reset"));
  // Two answers are queued in all, this one and the one from update_to. Both are true, so their
  // order plays no part here.
  app().queue_dialog_answer(true);  // "Download the installer"
  const std::string log = update_to();
  EXPECT_THAT(log,
              HasSubstr(std::string(kPrefix) + "could not open the progress window: no display\n"));
  EXPECT_FALSE(app().has_window("update"));
  const auto shown = app().dialogs();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].dialog.kind, shell::MessageKind::Warning);
  EXPECT_EQ(shown[1].dialog.title, "The update could not be installed.");
  EXPECT_EQ(shown[1].dialog.message, std::string(kDownloadReason) + "\n\n" +
                                         "1. Click Download the installer.\n2. Open the "
                                         "downloaded file.\n3. Drag Pellora to Applications and "
                                         "choose Replace.\n4. Open Pellora again.");
  EXPECT_EQ(shown[1].dialog.buttons,
            (std::pair<std::string, std::string>{"Download the installer", "Close"}));
  // The installer opened for the user is the .dmg, not the .tar.gz archive that the update itself
  // downloads.
  EXPECT_EQ(app().opened_urls(),
            std::vector<std::string>{"https://localhost/downloads/Pellora-for-Mac.dmg"});
  // The dialog has already told the failure and there is no window to show a record, so none is
  // left behind.
  EXPECT_FALSE(stored_state().has_value());
}

TEST_F(UpdateInstallTest, WithoutTheWindowCloseOpensNothingAndAFailedOpenIsLogged) {
  app().fail_operation("create_window", "no display", 2);
  service_->install_result = error(Kind::Other, "no bundle in the archive");
  app().queue_dialog_answer(false);  // "Close"
  (void)update_to();
  EXPECT_TRUE(app().opened_urls().empty());
  EXPECT_FALSE(stored_state().has_value());

  // Here the opener itself fails after the user has asked for the installer. That ends in the log,
  // with no record stored.
  app().fail_operation("open_url", "no browser", 1);
  app().queue_dialog_answer(true);
  const std::string log = update_to("1.2.1");
  EXPECT_THAT(
      log, HasSubstr(std::string(kPrefix) + "could not open the installer download: no browser\n"));
  EXPECT_FALSE(stored_state().has_value());
}

}  // namespace
}  // namespace pellora::testing
