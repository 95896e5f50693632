/*
 * Connects command names sent by a page to the functions that carry them out. A name is looked up
 * in a fixed table, and the matching coroutine receives the invocation, checks its inputs and
 * sends the reply. The coroutines take the app handle and the invocation by value, so both live in
 * the coroutine frame across any suspension. Every path through a coroutine either answers the
 * invocation or hands it on, and after a failed read it must return at once, because the reply has
 * been sent.
 */
#include "lib/dispatch.h"

#include <algorithm>
#include <functional>
#include <utility>

#include <nlohmann/json.hpp>

#include "lib/auth_commands.h"
#include "lib/browser_tab.h"
#include "lib/open_external_command.h"
#include "lib/print_command.h"
#include "lib/print_pdf_command.h"
#include "lib/set_theme_command.h"
#include "lib/signin_layout.h"
#include "shell/task.h"
#include "updates/update_window_command.h"

namespace pellora {
namespace {

using shell::Invocation;
using shell::Task;

// Each command's task: take the calling window where the body needs it, read the arguments
// in their fixed order (the first failure is the reply and the body does not run), then run.
using CommandTask = Task<void> (*)(shell::AppHandle, Invocation);

// Replies with the error of `result` and returns true when it failed.
template <class T>
bool reply_if_failed(const Invocation& invocation, const shell::Result<T>& result) {
  // A true return means the invocation is already rejected, so the caller may not answer it again.
  // After false, the result holds a value and may be dereferenced.
  if (result.ok()) {
    return false;
  }
  invocation.reject(result.error().text);
  return true;
}

Task<void> run_auth_state(shell::AppHandle app, Invocation invocation) {
  auto caller = invocation.calling_window();
  if (reply_if_failed(invocation, caller))
    co_return;
  auto signed_in = invocation.read_bool("signedIn");
  if (reply_if_failed(invocation, signed_in))
    co_return;
  auto path = invocation.read_optional_string("path");
  if (reply_if_failed(invocation, path))
    co_return;
  // The invocation itself is handed over, so no reply is sent from here; it has to be the last
  // use, after all arguments are read.
  mac_auth_state(app, *caller, *signed_in, std::move(*path), std::move(invocation));
}

Task<void> run_open_settings(shell::AppHandle app, Invocation invocation) {
  auto caller = invocation.calling_window();
  if (reply_if_failed(invocation, caller))
    co_return;
  auto section = invocation.read_optional_string("section");
  if (reply_if_failed(invocation, section))
    co_return;
  mac_open_settings(app, *caller, std::move(*section));
  // The body returns nothing to report, so the page gets null once the call has come back.
  invocation.resolve(nullptr);
}

Task<void> run_open_in_main(shell::AppHandle app, Invocation invocation) {
  auto caller = invocation.calling_window();
  if (reply_if_failed(invocation, caller))
    co_return;
  auto path = invocation.read_string("path");
  if (reply_if_failed(invocation, path))
    co_return;
  mac_open_in_main(app, *caller, *path);
  invocation.resolve(nullptr);
}

Task<void> run_signin_layout(shell::AppHandle app, Invocation invocation) {
  auto caller = invocation.calling_window();
  if (reply_if_failed(invocation, caller))
    co_return;
  auto mode = invocation.read_string("mode");
  if (reply_if_failed(invocation, mode))
    co_return;
  // The coroutine suspends here until the layout outcome is known; success and error text both go
  // through the same reply call.
  invocation.reply(co_await mac_signin_layout(app, *caller, std::move(*mode)));
}

Task<void> run_open_external(shell::AppHandle app, Invocation invocation) {
  // This command does not ask for the calling window: the address alone is passed on, so the
  // outcome cannot depend on which window sent it.
  auto url = invocation.read_string("url");
  if (reply_if_failed(invocation, url))
    co_return;
  invocation.reply(mac_open_external(app, *url));
}

Task<void> run_active_browser_tab_url(shell::AppHandle app, Invocation invocation) {
  auto caller = invocation.calling_window();
  if (reply_if_failed(invocation, caller))
    co_return;
  invocation.reply(co_await mac_active_browser_tab_url(app, *caller));
}

Task<void> run_set_theme(shell::AppHandle app, Invocation invocation) {
  auto caller = invocation.calling_window();
  if (reply_if_failed(invocation, caller))
    co_return;
  auto theme = invocation.read_string("theme");
  if (reply_if_failed(invocation, theme))
    co_return;
  // The theme text is passed on unchecked; only its being a readable string is settled here.
  invocation.reply(set_theme_command(app, *caller, *theme));
}

Task<void> run_print(shell::AppHandle app, Invocation invocation) {
  auto caller = invocation.calling_window();
  if (reply_if_failed(invocation, caller))
    co_return;
  invocation.reply(co_await mac_print(app, *caller));
}

Task<void> run_print_pdf(shell::AppHandle app, Invocation invocation) {
  auto caller = invocation.calling_window();
  if (reply_if_failed(invocation, caller))
    co_return;
  // The order of reads decides which error the page sees: with both pdf and jobName unreadable, it
  // hears about pdf only.
  auto pdf = invocation.read_string("pdf");
  if (reply_if_failed(invocation, pdf))
    co_return;
  auto job_name = invocation.read_optional_string("jobName");
  if (reply_if_failed(invocation, job_name))
    co_return;
  // Both strings are moved into the print task, so they may not be used after this call.
  invocation.reply(co_await mac_print_pdf(app, *caller, std::move(*pdf), std::move(*job_name)));
}

Task<void> run_update_window(shell::AppHandle app, Invocation invocation) {
  auto caller = invocation.calling_window();
  if (reply_if_failed(invocation, caller))
    co_return;
  auto action = invocation.read_string("action");
  if (reply_if_failed(invocation, action))
    co_return;
  // Runs without suspending, unlike the print commands: the result is ready when the call returns.
  invocation.reply(mac_update_window(app, *caller, *action));
}

struct CommandEntry {
  std::string_view name;
  CommandTask task;
};

// The array length comes from kCommandNames, so a surplus row does not compile. A missing row does
// compile and leaves an entry with an empty name and a null task, so a new command needs its row
// here as well as its name there.
constexpr std::array<CommandEntry, kCommandNames.size()> kCommands = {{
    {"mac_auth_state", run_auth_state},
    {"mac_open_settings", run_open_settings},
    {"mac_open_in_main", run_open_in_main},
    {"mac_signin_layout", run_signin_layout},
    {"mac_open_external", run_open_external},
    {"mac_active_browser_tab_url", run_active_browser_tab_url},
    {"mac_set_theme", run_set_theme},
    {"mac_print", run_print},
    {"mac_print_pdf", run_print_pdf},
    {"mac_update_window", run_update_window},
}};

}  // namespace

bool dispatch_command(const shell::AppHandle& app, Invocation invocation) {
  // The name belongs to the invocation, so it is used only for the lookup, before the invocation
  // is moved into the task.
  const std::string& name = invocation.command();
  const auto entry = std::find_if(kCommands.begin(), kCommands.end(),
                                  [&](const CommandEntry& e) { return e.name == name; });
  // An unknown name is reported to the caller by false; no task is made and no reply is sent from
  // here.
  if (entry == kCommands.end()) {
    return false;
  }
  // A task that cannot start is released unrun; its invocation then answers the page itself.
  (void)app.run_command_async(entry->task(app, std::move(invocation)));
  // True says that the name was known, not that the command succeeded or even started.
  return true;
}

}  // namespace pellora
