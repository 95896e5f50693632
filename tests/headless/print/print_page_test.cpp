/*
 * Follows a print request from the page command to its reply. The command hands a closure to the
 * main thread, which opens a sheet on the window and keeps a delegate in a retained list until the
 * print ends. Two channels carry the result back: one says whether the print started, the other
 * how it ended. The tests answer, refuse, release or destroy at the different stages, then check
 * the reply and that the list is empty again.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "commands/print_command.h"
#include "print/print_channels.h"
#include "print/print_delegate.h"
#include "print/print_sheet.h"
#include "print/print_webview.h"
#include "print_fixture.h"
#include "shell/runtime.h"

namespace pellora::testing {
namespace {

using shell::headless::PrintAnswer;
using shell::headless::PrintJobKind;

struct AnswerCase {
  PrintAnswer answer;
  const char* reply;
};

class PrintPageAnswer : public PrintTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(PrintPageAnswer, RepliesWithTheSheetsOutcome) {
  // Queued before the call because the reply waits for the sheet's answer. The sheet finds the
  // answer ready when it opens.
  app().queue_print_answer(GetParam().answer);
  const auto reply = call("main", "/dashboard", "mac_print");
  ASSERT_TRUE(reply.answered);
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(reply.value, GetParam().reply);

  const auto jobs = app().print_jobs("main");
  ASSERT_EQ(jobs.size(), 1u);
  const auto& job = jobs.front();
  EXPECT_EQ(job.kind, PrintJobKind::Page);
  EXPECT_EQ(job.delegate_class, "PelloraPrintDelegate");
  EXPECT_TRUE(job.shows_print_panel);
  EXPECT_TRUE(job.shows_progress_panel);
  // Copies, page range, paper size, orientation, scaling, page setup and preview are added;
  // what the panel had stays.
  EXPECT_EQ(job.panel_options, kExistingPanelOptions | 0x2011Fu);
  EXPECT_EQ(job.settings.horizontal_pagination, shell::Pagination::Fit);
  EXPECT_EQ(job.settings.vertical_pagination, shell::Pagination::Automatic);
  EXPECT_EQ(job.settings.horizontally_centred, true);
  EXPECT_EQ(job.settings.vertically_centred, false);
  // A page print leaves the paper size unset.
  EXPECT_FALSE(job.settings.paper_size.has_value());

  // By the time the page has its reply, the sheet must be gone and the delegate released, or the
  // next print on this window would be refused.
  EXPECT_FALSE(app().has_print_sheet("main"));
  EXPECT_EQ(retained_print_delegate_count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Answers, PrintPageAnswer,
                         ::testing::Values(AnswerCase{PrintAnswer::Printed, "printed"},
                                           AnswerCase{PrintAnswer::Cancelled, "cancelled"}));

TEST_F(PrintTest, PageTitleIsTheJobTitleWhenThereIsOne) {
  app().queue_print_answer(PrintAnswer::Printed);
  // No page title has been set for this first print, so it covers the case without a job title.
  ASSERT_TRUE(call("main", "/dashboard", "mac_print").ok);
  app().set_page_title("main", "Analytics - Tarvik");
  app().queue_print_answer(PrintAnswer::Printed);
  ASSERT_TRUE(call("main", "/dashboard", "mac_print").ok);

  const auto jobs = app().print_jobs("main");
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_FALSE(jobs[0].job_title.has_value());  // left to the platform
  EXPECT_EQ(jobs[1].job_title, "Analytics - Tarvik");
}

TEST_F(PrintTest, ReplyWaitsForTheUserAndASecondRequestIsRefusedMeanwhile) {
  // Unlike call, begin hands back the pending call without needing an answer, so the sheet can be
  // examined while it is open.
  auto first = begin("mac_print");
  EXPECT_FALSE(first.reply().has_value());
  ASSERT_TRUE(app().has_print_sheet("main"));
  EXPECT_EQ(retained_print_delegate_count(), 1u);

  for (const char* command : {"mac_print", "mac_print_pdf"}) {
    nlohmann::json args = nlohmann::json::object();
    // The PDF command gets a valid document, so that its refusal comes from the open sheet and not
    // from a missing argument.
    if (std::string_view(command) == "mac_print_pdf") {
      args["pdf"] = "JVBERi0xLjQK";  // "%PDF-1.4\n"
    }
    const auto second = call("main", "/dashboard", command, args);
    ASSERT_TRUE(second.answered) << command;
    EXPECT_FALSE(second.ok) << command;
    EXPECT_EQ(second.error, "a sheet is already open on this window") << command;
  }
  EXPECT_FALSE(first.reply().has_value());  // the open sheet is left alone

  ASSERT_TRUE(app().answer_print("main", PrintAnswer::Printed));
  ASSERT_TRUE(app().run_until([&] { return first.reply().has_value(); }));
  EXPECT_EQ(first.reply()->value, "printed");
  // The refused requests left no job behind; the single one belongs to the first call.
  EXPECT_EQ(app().print_jobs("main").size(), 1u);
  EXPECT_EQ(retained_print_delegate_count(), 0u);
}

TEST_F(PrintTest, DelegateReleasedBeforeCompletionGivesPrintFailed) {
  app().queue_print_answer(PrintAnswer::Released);
  auto pending = begin("mac_print");
  app().run_until_idle();
  // The platform let go of the operation without an end; the main thread's list still holds
  // the delegate, so nothing has been said yet.
  EXPECT_FALSE(pending.reply().has_value());
  EXPECT_FALSE(app().has_print_sheet("main"));
  // Fatal, because the release below can only close the channel if the list still holds the
  // delegate.
  ASSERT_EQ(retained_print_delegate_count(), 1u);

  // The list's teardown releases the last reference: the delegate's finalisation closes the
  // completion channel.
  release_retained_print_delegates();
  ASSERT_TRUE(app().run_until([&] { return pending.reply().has_value(); }));
  EXPECT_FALSE(pending.reply()->ok);
  // The start had been reported, so a completion channel closed without a value reads as a failed
  // print rather than one that never started.
  EXPECT_EQ(pending.reply()->error, "print failed");
}

// The window goes while its sheet is open (a sign-out destroys the settings window, sign-in
// ends the sign-in window): the print ends as cancelled and the delegate leaves the list.
class PrintWindowDestroyed : public PrintTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(PrintWindowDestroyed, EndsThePrintAsCancelled) {
  const std::string command = GetParam();
  nlohmann::json args = nlohmann::json::object();
  if (command == "mac_print_pdf") {
    args["pdf"] = "JVBERi0xLjQK";  // "%PDF-1.4\n"
  }
  auto window = handle().window_by_label("main");
  ASSERT_TRUE(window.has_value());
  auto pending = begin(command, args);
  // The sheet has to be open before the window goes. A window destroyed while the closure is still
  // queued gives "print not started" instead.
  ASSERT_TRUE(app().run_until([&] { return app().has_print_sheet("main"); }));
  ASSERT_EQ(retained_print_delegate_count(), 1u);

  ASSERT_TRUE(window->destroy().ok());
  ASSERT_TRUE(app().run_until([&] { return pending.reply().has_value(); }));
  // Losing the window counts as a cancelled print: an ordinary reply, not an error.
  EXPECT_TRUE(pending.reply()->ok);
  EXPECT_EQ(pending.reply()->value, "cancelled");
  EXPECT_EQ(retained_print_delegate_count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(BothPrintCommands, PrintWindowDestroyed,
                         ::testing::Values("mac_print", "mac_print_pdf"));

TEST_F(PrintTest, ListOfDelegatesDoesNotGrowWithThePrints) {
  for (int i = 0; i < 5; ++i) {
    auto pending = begin("mac_print");
    // The count is one in each round, not i + 1: the previous delegate has left the list before
    // the next print begins.
    EXPECT_EQ(retained_print_delegate_count(), 1u);
    ASSERT_TRUE(
        app().answer_print("main", i % 2 == 0 ? PrintAnswer::Printed : PrintAnswer::Cancelled));
    ASSERT_TRUE(app().run_until([&] { return pending.reply().has_value(); }));
    EXPECT_EQ(retained_print_delegate_count(), 0u);
  }
}

TEST_F(PrintTest, WindowRefusingTheSheetRepliesItsErrorAndKeepsNothing) {
  // The failure comes when the sheet is about to run. The window's error text reaches the page
  // unchanged, and the delegate must not stay in the list waiting for an end that will not come.
  app().fail_operation("run_print_sheet", "the sheet could not open", 1);
  const auto reply = call("main", "/dashboard", "mac_print");
  ASSERT_TRUE(reply.answered);
  EXPECT_EQ(reply.error, "the sheet could not open");
  EXPECT_EQ(retained_print_delegate_count(), 0u);
}

TEST_F(PrintTest, ClosureReleasedUnrunGivesPrintNotStarted) {
  auto window = handle().window_by_label("main");
  ASSERT_TRUE(window.has_value());
  // Starts as an error so that a worker that never assigned its result would fail the text check
  // below.
  shell::Result<nlohmann::json> result = shell::Error{"no result"};
  // The wait blocks its thread until the main thread has acted, so it runs on a worker while this
  // thread keeps the loop. The lambda refers to locals, which is why the thread is joined before
  // they go.
  std::thread caller([&] { result = shell::block_on(mac_print(handle(), *window)); });
  // The closure is queued for the main thread; the window goes before the loop runs it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls instead of running the loop, since running it would execute the closure before the
  // window is gone. The deadline of ten seconds keeps a closure that is never queued from hanging
  // the test.
  while (app().queued_main_thread_tasks() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(window->destroy().ok());
  app().run_until_idle();
  // Joined only after the loop has run: until then the worker is still waiting for the closure to
  // be run or released, and joining earlier would block both threads.
  caller.join();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text, "print not started");
  EXPECT_TRUE(app().print_jobs("main").empty());
}

// The main-thread closure's own checks, in their order.
TEST_F(PrintTest, ClosureRefusesOtherThreadsAndMissingViews) {
  // Does both halves on one thread. That works because both senders are handed over and a refusal
  // is already sent when the wait begins.
  const auto run = [&](shell::NativeWindow* view) {
    PrintChannels channels = make_print_channels();
    print_webview(handle(), view, std::move(channels.completion_sender),
                  std::move(channels.start_sender));
    return wait_for_print_result(std::move(channels.start_receiver),
                                 std::move(channels.completion_receiver));
  };
  shell::Result<bool> elsewhere = shell::Error{"no result"};
  // The view is null here as well, so this error shows that the thread is checked before the view.
  // The join comes before the result is read, so the two threads do not touch it at once.
  std::thread other([&] { elsewhere = run(nullptr); });
  other.join();
  ASSERT_FALSE(elsewhere.ok());
  EXPECT_EQ(elsewhere.error().text, "not on the main thread");

  const auto here = run(nullptr);
  ASSERT_FALSE(here.ok());
  EXPECT_EQ(here.error().text, "no web view");

  const auto no_window = window_without_sheet(nullptr);
  ASSERT_FALSE(no_window.ok());
  EXPECT_EQ(no_window.error().text, "no window");
}

TEST_F(PrintTest, WaitReadsTheStartBeforeTheCompletion) {
  {
    PrintChannels channels = make_print_channels();
    // Assigning an empty sender drops the real one and closes the start channel without a message.
    channels.start_sender = {};
    (void)channels.completion_sender.send(false);  // never read: nothing started
    EXPECT_EQ(wait_for_print_result(std::move(channels.start_receiver),
                                    std::move(channels.completion_receiver))
                  .error()
                  .text,
              "print not started");
  }
  {
    // The start message is an optional text: a text is the reason for a refusal. The completion
    // sender stays alive and silent here, so a wait that went on to read the completion would
    // never return.
    PrintChannels channels = make_print_channels();
    (void)channels.start_sender.send(std::string("no window"));
    EXPECT_EQ(wait_for_print_result(std::move(channels.start_receiver),
                                    std::move(channels.completion_receiver))
                  .error()
                  .text,
              "no window");
  }
  {
    // An empty start message means that the sheet opened. Only then is the completion read, and
    // its value becomes the result.
    PrintChannels channels = make_print_channels();
    (void)channels.start_sender.send(std::nullopt);
    (void)channels.completion_sender.send(true);
    const auto outcome = wait_for_print_result(std::move(channels.start_receiver),
                                               std::move(channels.completion_receiver));
    ASSERT_TRUE(outcome.ok());
    EXPECT_TRUE(*outcome);
  }
}

}  // namespace
}  // namespace pellora::testing
