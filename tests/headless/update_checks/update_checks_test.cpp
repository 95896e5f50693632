/*
 * Runs update checks against a scripted service and compares what reaches the user, as recorded
 * dialogs, with what only reaches the log. A test sets the service's result, provides an answer
 * where a question is due, runs a manual or automatic check and reads the records. Two pieces of
 * state outlive a single question: the in-progress flag, which lets one check run at a time, and
 * the version put off with Later, which silences automatic checks alone. The overlap tests hold a
 * first check open on its question while a second one runs.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "update_checks_fixture.h"
#include "updates/update_checks.h"

namespace pellora::testing {
namespace {

using ::testing::HasSubstr;

constexpr const char* kPrefix = "[pellora] updater: ";

// Being turned away must not disturb the first check: the second one shows its notice and ends,
// while the flag stays up and the first question stays open.
TEST_F(UpdateChecksTest, SecondManualCheckIsTurnedAwayWhileTheFirstAsks) {
  service_->check_result = std::optional<shell::Update>(release("1.2.0"));
  ::testing::internal::CaptureStderr();
  RunningCheck first(*this, CheckKind::Manual);
  // Without this wait the second check could start before the first has taken the flag, and chance
  // would decide which of the two is turned away.
  ASSERT_TRUE(wait_for_open_dialog(1));
  {
    RunningCheck second(*this, CheckKind::Manual);
    second.finish();
  }
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr(std::string(kPrefix) + "a check is already in progress\n"));
  // Entry 0 is the first check's question and entry 1 the notice. The notice has no button pair,
  // unlike a question, which carries Update and Later.
  auto shown = app().dialogs();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].dialog.title, "Pellora is already checking for updates.");
  EXPECT_EQ(shown[1].dialog.message, "");
  EXPECT_EQ(shown[1].dialog.kind, shell::MessageKind::Info);
  EXPECT_FALSE(shown[1].dialog.buttons.has_value());
  EXPECT_TRUE(update_check_in_progress(handle())) << "the first check still owns the flag";
  EXPECT_FALSE(first.done());
  ASSERT_TRUE(app().answer_dialog(false));  // the first check's question: Later
  first.finish();
  EXPECT_FALSE(update_check_in_progress(handle()));
  // One recorded timeout means one request: the second check was stopped before it reached the
  // service.
  EXPECT_EQ(service_->check_timeouts.size(), 1u);
}

TEST_F(UpdateChecksTest, SecondManualCheckFocusesTheUpdateWindowWhenItIsOpen) {
  service_->check_result = std::optional<shell::Update>(release("1.2.0"));
  RunningCheck first(*this, CheckKind::Manual);
  ASSERT_TRUE(wait_for_open_dialog(1));
  ASSERT_TRUE(open_update_window(handle()).ok());
  app().run_until_idle();
  // Drops what opening the window recorded, so the list compared below holds only what the second
  // check did to it.
  app().clear_records("update");
  {
    RunningCheck second(*this, CheckKind::Manual);
    second.finish();
  }
  // Bringing the window forward takes the place of the notice, so the first question is still the
  // only dialog.
  EXPECT_EQ(app().dialogs().size(), 1u);
  EXPECT_EQ(app().operations("update"), std::vector<std::string>{"focus"});
  ASSERT_TRUE(app().answer_dialog(false));
}

TEST_F(UpdateChecksTest, AutomaticCheckDuringAManualQuestionOnlyLogs) {
  service_->check_result = std::optional<shell::Update>(release("1.2.0"));
  RunningCheck manual(*this, CheckKind::Manual);
  ASSERT_TRUE(wait_for_open_dialog(1));
  const std::string log = check(CheckKind::Automatic);
  // Compared whole, not by substring: the refusal comes before the "checking for updates" line
  // that a check logs when it goes ahead.
  EXPECT_EQ(log, std::string(kPrefix) + "a check is already in progress\n");
  EXPECT_EQ(app().dialogs().size(), 1u);
  ASSERT_TRUE(app().answer_dialog(false));
}

// No result is set here, so the fixture's initial one stands, and it counts as no update. The
// automatic check runs first, so that the single dialog found later can only come from the manual
// one.
TEST_F(UpdateChecksTest, UpToDateIsToldOnlyForAManualCheck) {
  const std::string version = running_version();
  const std::string automatic = check(CheckKind::Automatic);
  EXPECT_EQ(automatic, std::string(kPrefix) + "checking for updates (Automatic, current version " +
                           version + ")\n" + kPrefix + "up to date (" + version + ")\n");
  EXPECT_TRUE(app().dialogs().empty());

  const std::string manual = check(CheckKind::Manual);
  EXPECT_THAT(manual, HasSubstr("checking for updates (Manual, current version " + version + ")"));
  const auto shown = app().dialogs();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].dialog.title, "Pellora is up to date (" + version + ").");
  EXPECT_EQ(shown[0].dialog.message, "");
  EXPECT_EQ(shown[0].dialog.kind, shell::MessageKind::Info);
  EXPECT_FALSE(shown[0].dialog.buttons.has_value());
  EXPECT_EQ(service_->check_timeouts, (std::vector<std::chrono::milliseconds>{
                                          std::chrono::seconds(120), std::chrono::seconds(120)}));
}

TEST_F(UpdateChecksTest, TheQuestionCarriesTheCleanedNotes) {
  // Traced through the cleaning: the carriage returns go, the three line ends after "Fixes" shrink
  // to two, the tab goes without leaving a space, which joins "faster" and "start", and the line
  // ends at the close are cut.
  service_->check_result =
      std::optional<shell::Update>(release("1.2.0", "Fixes\r\n\r\n\r\n- faster\tstart\r\n\r\n"));
  app().queue_dialog_answer(false);
  const std::string log = check(CheckKind::Automatic);
  const auto shown = app().dialogs();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].dialog.title, "Pellora 1.2.0 is available");
  EXPECT_EQ(
      shown[0].dialog.message,
      "You have version " + running_version() +
          ".\n\nWhat's new:\nFixes\n\n- fasterstart\n\nPellora restarts to finish the update.");
  EXPECT_EQ(shown[0].dialog.kind, shell::MessageKind::Info);
  EXPECT_EQ(shown[0].dialog.buttons, (std::pair<std::string, std::string>{"Update", "Later"}));
  EXPECT_THAT(log, HasSubstr(std::string(kPrefix) + "version 1.2.0 is available\n"));
  EXPECT_THAT(log, HasSubstr(std::string(kPrefix) + "the user chose Later\n"));
}

TEST_F(UpdateChecksTest, NotesOfOnlyWhiteSpaceLeaveNoNotesBlock) {
  // Absent notes and notes with nothing left after cleaning must read the same: the "What's new"
  // heading goes too. The second value also holds a control character, which does not count as
  // text.
  for (const std::optional<std::string>& notes :
       {std::optional<std::string>{}, std::optional<std::string>(" \t\r\n\x01\n")}) {
    service_->check_result = std::optional<shell::Update>(release("1.2.0", notes));
    app().queue_dialog_answer(false);
    (void)check(CheckKind::Manual);
    ASSERT_FALSE(app().dialogs().empty());
    EXPECT_EQ(
        app().dialogs().back().dialog.message,
        "You have version " + running_version() + ".\n\nPellora restarts to finish the update.");
  }
}

TEST_F(UpdateChecksTest, LaterHoldsBackAutomaticChecksForThatVersionOnly) {
  service_->check_result = std::optional<shell::Update>(release("1.2.0"));
  app().queue_dialog_answer(false);
  (void)check(CheckKind::Automatic);
  ASSERT_EQ(app().dialogs().size(), 1u);
  EXPECT_EQ(*lock_later_version(handle()), std::optional<std::string>("1.2.0"));

  // No answer is queued for this run, since no question may come up.
  const std::string again = check(CheckKind::Automatic);
  EXPECT_THAT(again, HasSubstr(std::string(kPrefix) +
                               "the user chose Later for this version; not asking again until the "
                               "next launch\n"));
  EXPECT_EQ(app().dialogs().size(), 1u) << "no question for the version put off";

  app().queue_dialog_answer(false);
  (void)check(CheckKind::Manual);
  ASSERT_EQ(app().dialogs().size(), 2u) << "a manual check asks again";
  EXPECT_EQ(app().dialogs()[1].dialog.title, "Pellora 1.2.0 is available");

  service_->check_result = std::optional<shell::Update>(release("1.2.1"));
  app().queue_dialog_answer(false);
  (void)check(CheckKind::Automatic);
  ASSERT_EQ(app().dialogs().size(), 3u) << "a newer version is asked about";
  EXPECT_EQ(app().dialogs()[2].dialog.title, "Pellora 1.2.1 is available");
  // One version is held, not a list: putting off 1.2.1 replaces 1.2.0.
  EXPECT_EQ(*lock_later_version(handle()), std::optional<std::string>("1.2.1"));
  EXPECT_EQ(service_->downloads, 0);
}

// "Later" and the one-check flag belong to the running application, not to the process: a new
// application asks about the version put off by the one before.
TEST_F(UpdateChecksTest, LaterIsKeptForTheRunOfOneApplication) {
  service_->check_result = std::optional<shell::Update>(release("1.2.0"));
  app().queue_dialog_answer(false);
  (void)check(CheckKind::Automatic);
  ASSERT_EQ(*lock_later_version(handle()), std::optional<std::string>("1.2.0"));

  // The scripted service keeps its result across the new launch, while the dialogs, the flag and
  // the version put off start empty. That is why one dialog is expected below, not two.
  launch();
  EXPECT_FALSE(lock_later_version(handle())->has_value());
  EXPECT_FALSE(update_check_in_progress(handle()));
  app().queue_dialog_answer(false);
  (void)check(CheckKind::Automatic);
  ASSERT_EQ(app().dialogs().size(), 1u);
  EXPECT_EQ(app().dialogs()[0].dialog.title, "Pellora 1.2.0 is available");
}

// Accepting an update neither clears nor overwrites the version put off, even when the
// installation then fails.
TEST_F(UpdateChecksTest, UpdateLeavesLaterAlone) {
  *lock_later_version(handle()) = "1.1.9";
  service_->check_result = std::optional<shell::Update>(release("1.2.0"));
  service_->install_result = shell::UpdateError{shell::UpdateErrorKind::Other, "no bundle"};
  app().queue_dialog_answer(true);
  (void)check(CheckKind::Manual);
  EXPECT_EQ(*lock_later_version(handle()), std::optional<std::string>("1.1.9"));
  EXPECT_EQ(service_->downloads, 1);
}

// A case sets one of the two errors: service_error when the service cannot even be built,
// check_error when the request fails. The text must come out unchanged in both the log and the
// dialog.
struct FailedCheckCase {
  const char* name;
  std::optional<std::string> service_error;
  std::optional<shell::UpdateError> check_error;
  std::string text;
};

class FailedCheckTest : public UpdateChecksTest,
                        public ::testing::WithParamInterface<FailedCheckCase> {};

TEST_P(FailedCheckTest, ManualShowsTheWarningAutomaticOnlyLogs) {
  service_error_ = GetParam().service_error;
  if (GetParam().check_error) {
    service_->check_result = *GetParam().check_error;
  }
  const std::string automatic = check(CheckKind::Automatic);
  EXPECT_THAT(automatic,
              HasSubstr(std::string(kPrefix) + "check failed: " + GetParam().text + "\n"));
  EXPECT_TRUE(app().dialogs().empty());
  // A failed check has to lower the flag as well; left up, it would turn away the manual check
  // that follows.
  EXPECT_FALSE(update_check_in_progress(handle()));

  (void)check(CheckKind::Manual);
  const auto shown = app().dialogs();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].dialog.kind, shell::MessageKind::Warning);
  EXPECT_EQ(shown[0].dialog.title, "Could not check for updates.");
  EXPECT_EQ(shown[0].dialog.message,
            "Check your internet connection and try again later.\n\n" + GetParam().text);
  EXPECT_FALSE(update_check_in_progress(handle()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedCheckTest,
    ::testing::Values(
        FailedCheckCase{"ServiceCannotBeBuilt", std::string("the endpoint list is empty"),
                        std::nullopt, "the endpoint list is empty"},
        FailedCheckCase{"Network", std::nullopt,
                        shell::UpdateError{shell::UpdateErrorKind::Network, "could not connect"},
                        "could not connect"},
        FailedCheckCase{"Timeout", std::nullopt,
                        shell::UpdateError{shell::UpdateErrorKind::Timeout,
                                           "Manifest request timed out after 120 s"},
                        "Manifest request timed out after 120 s"}),
    [](const ::testing::TestParamInfo<FailedCheckCase>& param_info) {
      // GoogleTest needs these names to be unique and free of spaces and punctuation, which limits
      // what the name field may hold.
      return std::string(param_info.param.name);
    });

TEST_F(UpdateChecksTest, DialogParentIsTheFocusedVisibleWindowElseAVisibleOne) {
  service_->check_result = std::optional<shell::Update>(release("1.2.0"));
  app().queue_dialog_answer(false);
  (void)check(CheckKind::Manual);
  ASSERT_EQ(app().dialogs().size(), 1u);
  EXPECT_EQ(app().dialogs()[0].parent_label, "") << "\"main\" starts hidden";

  ASSERT_TRUE(handle().window_by_label("main")->show().ok());
  // Visible but without focus: main becomes the parent through the fallback to a visible window,
  // not through the focus rule.
  app().set_focus("main", false);
  app().queue_dialog_answer(false);
  (void)check(CheckKind::Manual);
  EXPECT_EQ(app().dialogs().back().parent_label, "main");

  // "update" is never the parent, even when it is the focused one.
  ASSERT_TRUE(open_update_window(handle()).ok());
  app().run_until_idle();
  // The focus is moved so that the focus rule alone would pick "update"; main has to win through
  // the fallback.
  app().set_focus("main", false);
  app().set_focus("update", true);
  app().queue_dialog_answer(false);
  (void)check(CheckKind::Manual);
  EXPECT_EQ(app().dialogs().back().parent_label, "main");
}

}  // namespace
}  // namespace pellora::testing
