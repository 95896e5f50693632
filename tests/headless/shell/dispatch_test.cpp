/*
 * Sends page calls through a launched in-memory shell and checks how they are admitted, dispatched
 * and answered. The grants decide first; the module commands tried here are then served by the
 * shell, while other admitted names go to the program's invoke handler, whose false return means
 * "not found". Most tests share two windows, "main" and "side", and a handler that counts what
 * reaches it, which separates a refusal by the shell from an answer by the program. An invocation
 * may outlive the handler: its first reply counts, and releasing its last copy without one rejects
 * the call. Two tests launch their own app, for typed argument reading and for commands that wait
 * on the blocking pool.
 */
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "shell/oneshot.h"
#include "shell_fixture.h"

namespace {

using shell_test::Grant;
using shell_test::kLocalPage;
using shell_test::kRemotePage;

// A dispatcher that counts what reaches it and handles a few names.
struct Program {
  // Raised before the name is looked at, so a name the handler turns down counts too.
  std::atomic<int> reached{0};
  // Guards `kept`, which the handler fills and a test reads and clears.
  std::mutex mutex;
  std::vector<shell::Invocation> kept;

  shell::InvokeHandler handler() {
    // The closure holds a bare pointer to this object, so the object must outlive the app that
    // owns the handler.
    return [this](shell::Invocation invocation) {
      reached.fetch_add(1);
      const std::string& name = invocation.command();
      if (name == "echo") {
        invocation.resolve(invocation.args());
        return true;
      }
      if (name == "twice") {
        // The first reply settles the call; the two after it change nothing, so the page sees
        // "first".
        invocation.resolve("first");
        invocation.resolve("second");
        invocation.reject("third");
        return true;
      }
      if (name == "forget") {
        return true;  // handled, but released without a reply
      }
      if (name == "keep") {
        std::lock_guard lock(mutex);
        // The stored copy keeps the invocation alive after the handler returns, which holds the
        // reply open until `kept` is cleared.
        kept.push_back(invocation);
        return true;
      }
      return false;
    };
  }
};

// An entry names a command, the windows that may call it and, as an optional third value, whether
// the remote page may call it as well. Only echo sets that value, so "twice" from "main" passes on
// a local page and fails on kRemotePage. unknown_name is granted although the handler does not
// know it, so that the call gets past the grants and fails at dispatch.
const std::vector<Grant> kGrants = {
    {"echo", {"main"}, true},
    {"twice", {"main"}},
    {"forget", {"main"}},
    {"keep", {"main"}},
    {"unknown_name", {"main"}},
    {"plugin:event|listen", {"main", "side"}},
    {"plugin:event|unlisten", {"main"}},
    {"plugin:event|emit_to", {"main"}},
    {"plugin:app|name", {"main"}},
    {"plugin:app|version", {"main"}},
    {"plugin:tray|new", {"main"}},
    {"plugin:window|internal_toggle_maximize", {"main"}},
};

class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::AppBuilder builder;
    builder.page_bridge_name("sample").on_invoke(program_.handler());
    app_ = shell_test::launch(std::move(builder), kGrants);
    ASSERT_TRUE(app_);
    shell_test::open_window(*app_, "main");
    shell_test::open_window(*app_, "side");
  }
  // Declared before app_, so it is destroyed after it: the handler inside the app points into this
  // member.
  Program program_;
  std::unique_ptr<shell::headless::HeadlessApp> app_;
};

TEST_F(Dispatch, ARefusedCallGetsTheAclTextAndNeverReachesTheProgram) {
  struct Case {
    const char* label;
    const char* page;
    const char* command;
  };
  const Case refused[] = {
      {"main", kLocalPage, "not_granted"},          // no entry at all
      {"main", kLocalPage, "Echo"},                 // letter case differs
      {"main", kLocalPage, "echo "},                // trailing space
      {"side", kLocalPage, "echo"},                 // window not granted
      {"main", "https://elsewhere.test/", "echo"},  // remote page not granted
      {"main", kRemotePage, "twice"},               // granted for local pages only
      {"main", "not a url", "echo"},
  };
  for (const auto& c : refused) {
    const auto reply = app_->call(c.label, c.page, c.command);
    ASSERT_TRUE(reply.answered) << c.command;
    EXPECT_FALSE(reply.ok);
    // The text quotes the command as it was sent, so "echo " keeps its space. An address that is
    // not a URL gets the same refusal as an ungranted page.
    EXPECT_EQ(reply.error, std::string("Command ") + c.command + " not allowed by ACL");
  }
  // Checked before the granted calls below, which do reach the handler and would raise the count.
  EXPECT_EQ(program_.reached.load(), 0);
  // The same command from a granted context goes through, local and remote.
  EXPECT_EQ(app_->call("main", kLocalPage, "echo", {{"a", 1}}).value, (nlohmann::json{{"a", 1}}));
  EXPECT_TRUE(app_->call("main", kRemotePage, "echo").ok);
}

// The shell resolves what a window's page may call once per origin; a page of another origin
// must be judged afresh from its very first call, in both directions.
TEST_F(Dispatch, APageOfAnotherOriginIsJudgedAfreshFromItsFirstCall) {
  struct Step {
    const char* page;
    const char* command;
    bool admitted;
  };
  const Step steps[] = {
      {kLocalPage, "twice", true},                          // granted to local pages only
      {kRemotePage, "twice", false},                        // the service page may not
      {kRemotePage, "echo", true},                          // but may call what it is granted
      {"https://service.test/links?page=2", "echo", true},  // same origin, another document
      {"https://elsewhere.test/", "echo", false},           // another origin: nothing
      {kRemotePage, "echo", true},
      {"https://service.test:8443/", "echo", false},   // another port is another origin
      {"app://localhost/update.html", "twice", true},  // back to a built-in page
      {kRemotePage, "plugin:app|name", false},
  };
  for (const Step& step : steps) {
    // Announces the new document before its call, so the call that follows is the first one made
    // from that page.
    app_->page_load("main", shell::PageLoadKind::Started, step.page);
    const auto reply = app_->call("main", step.page, step.command);
    ASSERT_TRUE(reply.answered) << step.command << " at " << step.page;
    EXPECT_EQ(reply.ok, step.admitted) << step.command << " at " << step.page;
    if (!step.admitted) {
      EXPECT_EQ(reply.error, std::string("Command ") + step.command + " not allowed by ACL");
    }
  }
  // Each window keeps its own: "side" on the same service page is not "main".
  EXPECT_FALSE(app_->call("side", kRemotePage, "echo").ok);
}

TEST_F(Dispatch, AnAdmittedNameTheProgramDoesNotHandleIsNotFound) {
  const auto reply = app_->call("main", kLocalPage, "unknown_name");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.error, "Command unknown_name not found");
  // A count of 1 shows that the grant let the call through and the handler was asked, unlike an
  // ACL refusal, which leaves it at 0.
  EXPECT_EQ(program_.reached.load(), 1);
}

TEST_F(Dispatch, ACallIsAnsweredExactlyOnce) {
  const auto reply = app_->call("main", kLocalPage, "twice");
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.value, "first");
}

TEST_F(Dispatch, AnInvocationReleasedWithoutReplyRejects) {
  const auto forgotten = app_->call("main", kLocalPage, "forget");
  EXPECT_FALSE(forgotten.ok);
  EXPECT_EQ(forgotten.error, shell::kDroppedInvocationText);

  // A kept invocation keeps the page waiting until its last copy goes.
  const auto waiting = app_->call("main", kLocalPage, "keep");
  EXPECT_FALSE(waiting.answered);
  {
    std::lock_guard lock(program_.mutex);
    ASSERT_EQ(program_.kept.size(), 1u);
    // The stored copy still knows its window and page address after the handler has returned.
    EXPECT_EQ(program_.kept.front().window_label(), "main");
    EXPECT_EQ(program_.kept.front().document_url(), kLocalPage);
    EXPECT_TRUE(program_.kept.front().calling_window().ok());
    program_.kept.clear();
  }
}

TEST_F(Dispatch, ModuleCommandsAreServedByTheShell) {
  EXPECT_EQ(app_->call("main", kLocalPage, "plugin:app|name").value, "Sample");
  EXPECT_EQ(app_->call("main", kLocalPage, "plugin:app|version").value, "2.3.4");
  // A grant admits the call but does not make the command work: this one is still rejected, with
  // its own name in the error.
  const auto tray = app_->call("main", kLocalPage, "plugin:tray|new");
  EXPECT_FALSE(tray.ok);
  EXPECT_NE(tray.error.find("plugin:tray|new"), std::string::npos);
  EXPECT_TRUE(app_->call("main", kLocalPage, "plugin:window|internal_toggle_maximize").ok);
  EXPECT_TRUE(app_->window("main").maximized);
  EXPECT_EQ(program_.reached.load(), 0);
}

TEST_F(Dispatch, EventsReachTheListenersOfOneWindow) {
  // The reply to listen is the handler number the page passed in, here 3. The page gives the same
  // number back as `eventId` when it unlistens below.
  ASSERT_EQ(app_->call("main", kLocalPage, "plugin:event|listen",
                       {{"event", "update-state"}, {"handler", 3}})
                .value,
            3);
  ASSERT_TRUE(app_->call("side", kLocalPage, "plugin:event|listen",
                         {{"event", "update-state"}, {"handler", 1}})
                  .ok);
  auto handle = app_->handle();
  ASSERT_TRUE(handle.send_event_to_window("main", "update-state", {{"phase", "installing"}}).ok());
  // Sending an event nobody listens to succeeds and delivers nothing, so the list for "main" still
  // holds one entry.
  ASSERT_TRUE(handle.send_event_to_window("main", "other-event", 1).ok());
  app_->run_until_idle();
  const auto events = app_->events("main");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "update-state");
  EXPECT_EQ(events[0].handler, 3u);
  EXPECT_EQ(events[0].payload, (nlohmann::json{{"phase", "installing"}}));
  // The delivery script reaches the page through the bridge name set on the builder in SetUp.
  EXPECT_NE(app_->scripts("main").back().find("window[\"sample\"]"), std::string::npos);
  EXPECT_TRUE(app_->events("side").empty());
  // An unknown window label is an error for the sender, unlike an event without listeners.
  EXPECT_FALSE(handle.send_event_to_window("gone", "update-state", 1).ok());

  // emit_to from a page reaches the target's listeners; unlisten removes one.
  ASSERT_TRUE(app_->call("main", kLocalPage, "plugin:event|emit_to",
                         {{"target", "side"}, {"event", "update-state"}, {"payload", 2}})
                  .ok);
  EXPECT_EQ(app_->events("side").size(), 1u);
  ASSERT_TRUE(app_->call("main", kLocalPage, "plugin:event|unlisten",
                         {{"event", "update-state"}, {"eventId", 3}})
                  .ok);
  ASSERT_TRUE(handle.send_event_to_window("main", "update-state", 5).ok());
  app_->run_until_idle();
  // The list accumulates over the test. It stays at the one event from before the unlisten, so the
  // payload 5 was not delivered.
  EXPECT_EQ(app_->events("main").size(), 1u);
}

TEST_F(Dispatch, ANewDocumentDropsTheListenersOfTheOldOne) {
  ASSERT_TRUE(
      app_->call("main", kLocalPage, "plugin:event|listen", {{"event", "e"}, {"handler", 1}}).ok);
  app_->page_load("main", shell::PageLoadKind::Started, "app://localhost/update.html");
  // The send itself succeeds: the window is still there, and only its listeners went with the old
  // document.
  ASSERT_TRUE(app_->handle().send_event_to_window("main", "e", 1).ok());
  app_->run_until_idle();
  EXPECT_TRUE(app_->events("main").empty());
}

TEST_F(Dispatch, ListenRefusesMalformedArguments) {
  // The event name is a number where a string is needed; the error names the offending key in
  // backquotes.
  const auto reply = app_->call("main", kLocalPage, "plugin:event|listen", {{"event", 5}});
  EXPECT_FALSE(reply.ok);
  EXPECT_NE(reply.error.find("`event`"), std::string::npos);
}

// --- arguments ---------------------------------------------------------------------------------

struct ArgumentCase {
  nlohmann::json args;
  const char* expected;  // the error text, or the value as JSON
};

// The handler records what its reads gave and then resolves with null, so calls with bad arguments
// succeed as well. The checks are made afterwards on `seen`, which follows the order of the calls.
TEST(Arguments, ReadingReportsMissingKeysWrongTypesAndBytes) {
  shell::AppBuilder builder;
  std::mutex mutex;
  std::vector<std::string> seen;
  builder.on_invoke([&](shell::Invocation invocation) {
    std::string outcome;
    auto flag = invocation.read_bool("signedIn");
    auto path = invocation.read_optional_string("path");
    // The flag's error is reported ahead of the path's, so a row aimed at `path` needs a valid
    // `signedIn`.
    if (!flag.ok()) {
      outcome = flag.error().text;
    } else if (!path.ok()) {
      outcome = path.error().text;
    } else {
      outcome = std::string(*flag ? "true" : "false") + "/" + path->value_or("<none>");
    }
    std::lock_guard lock(mutex);
    seen.push_back(outcome);
    invocation.resolve(nullptr);
    return true;
  });
  auto app = shell_test::launch(std::move(builder), {{"auth", {"main"}}});
  ASSERT_TRUE(app);
  shell_test::open_window(*app, "main");
  const ArgumentCase cases[] = {
      {nlohmann::json::object(),
       "invalid args `signedIn` for command `auth`: command auth missing required key signedIn"},
      {{{"signedIn", "yes"}},
       "invalid args `signedIn` for command `auth`: invalid type: string \"yes\", expected a "
       "boolean"},
      {{{"signedIn", nullptr}},
       "invalid args `signedIn` for command `auth`: invalid type: null, expected a boolean"},
      {{{"signedIn", true}, {"path", 5}},
       "invalid args `path` for command `auth`: invalid type: integer `5`, expected a string"},
      {{{"signedIn", true}, {"path", nullptr}}, "true/<none>"},
      {{{"signedIn", false}}, "false/<none>"},
      {{{"signedIn", true}, {"path", "/links"}}, "true//links"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(app->call("main", kLocalPage, "auth", c.args).ok);
  }
  ASSERT_TRUE(app->call_bytes("main", kLocalPage, "auth", {1, 2, 3}).ok);
  std::lock_guard lock(mutex);
  // Seven rows plus the bytes call make eight entries. The assertion also guards the indexing
  // below.
  ASSERT_EQ(seen.size(), std::size(cases) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(seen[i], cases[i].expected) << cases[i].args.dump();
  }
  EXPECT_EQ(seen.back(),
            "invalid args `signedIn` for command `auth`: command auth expected a value for key "
            "signedIn but the IPC call used a bytes payload");
}

// --- the runtime under many waiting commands ---------------------------------------------------

struct Waits {
  std::mutex mutex;
  // Keeps the channels open: a waiting command goes on waiting until its sender here sends or is
  // dropped.
  std::vector<shell::Sender<int>> senders;
};

// Takes its parameters by value because the coroutine goes on after the invoke handler has
// returned; its frame then owns what it needs.
shell::Task<void> wait_command(shell::AppHandle app, shell::Invocation invocation,
                               shell::Receiver<int> receiver) {
  // Behind a shared_ptr, so the closure can be copied without copying the receiver itself.
  auto shared = std::make_shared<shell::Receiver<int>>(std::move(receiver));
  auto work = [shared] { return shared->receive(); };
  // receive() blocks, so it runs on the blocking pool while the coroutine is suspended and its
  // worker is free. Calling it directly here would tie up one of the two workers per waiting
  // command.
  auto got = co_await app.runtime().run_blocking(std::move(work));
  // There are two layers of result: the outer one says whether the blocking job ran, the inner one
  // whether a value arrived. A sender dropped without sending shows up in the inner one.
  if (!got.ok()) {
    invocation.reject(got.error().text);
    co_return;
  }
  if (!got->ok()) {
    invocation.reject(got->error().text);
    co_return;
  }
  invocation.resolve(**got);
}

TEST(Runtime, CommandsWaitingOnTheBlockingPoolLeaveWorkersForOthers) {
  auto waits = std::make_shared<Waits>();
  shell::AppBuilder builder;
  builder.runtime_options(shell::RuntimeOptions{2, 16, std::chrono::milliseconds(10000)});
  builder.on_invoke([waits](shell::Invocation invocation) {
    if (invocation.command() == "ping") {
      auto app = invocation.app();
      // Whether the command could be started doubles as the handler's "handled" answer.
      return app.run_command_async([invocation] { invocation.resolve("pong"); }).ok();
    }
    if (invocation.command() == "wait") {
      auto [sender, receiver] = shell::oneshot<int>();
      {
        std::lock_guard lock(waits->mutex);
        // Stores a copy; the local sender goes when the handler returns, so clearing the vector
        // later closes the channel.
        waits->senders.push_back(sender);
      }
      auto app = invocation.app();
      return app.run_command_async(wait_command(app, invocation, std::move(receiver))).ok();
    }
    return false;
  });
  auto app = shell_test::launch(std::move(builder), {{"wait", {"main"}}, {"ping", {"main"}}});
  ASSERT_TRUE(app);
  shell_test::open_window(*app, "main");
  // Four commands wait, twice as many as there are workers: none of them is answered yet.
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(app->call("main", kLocalPage, "wait").answered);
  }
  EXPECT_EQ(app->handle().runtime().worker_count(), 2u);
  // With four commands waiting and two workers, this can be answered only if the waiting ones hold
  // no worker.
  const auto ping = app->call("main", kLocalPage, "ping");
  ASSERT_TRUE(ping.answered);
  EXPECT_EQ(ping.value, "pong");
  {
    std::lock_guard lock(waits->mutex);
    ASSERT_EQ(waits->senders.size(), 4u);
    waits->senders[0].send(10);
    waits->senders.clear();  // the other three close unsent
  }
  // Lets the released commands finish and deliver their replies before the app is torn down.
  app->run_until_idle();
}

}  // namespace
