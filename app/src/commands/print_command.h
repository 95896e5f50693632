#pragma once

#include <functional>

#include <nlohmann/json.hpp>

#include "print/print_channels.h"
#include "shell/app.h"
#include "shell/result.h"
#include "shell/task.h"
#include "shell/window.h"

namespace pellora {

// How a print request ended: `cancelled` (true when the operation did not succeed), or why
// it did not run.
using PrintOutcome = shell::Result<bool>;

// The body of `mac_print` once the caller is known: prints the caller's page as a sheet of its
// window and replies "printed" or "cancelled" when the user is done, or an error text.
shell::Task<shell::Result<nlohmann::json>> mac_print(shell::AppHandle app, shell::Window caller);

// Waits, without a time limit, first for the start message ("print not started" when its
// channel closes unsent), then for the completion ("print failed" when that channel closes
// unsent). Blocks: for the blocking pool only.
PrintOutcome wait_for_print_result(PrintStartReceiver start, PrintCompletionReceiver completion);

// The command's reply for `outcome`: "printed", "cancelled" or the error text.
shell::Result<nlohmann::json> print_reply(const PrintOutcome& outcome);

// The common end of both print commands: waits for the outcome on the blocking pool and
// replies with it (a failed blocking task replies with the runtime's text).
shell::Task<shell::Result<nlohmann::json>> await_print_reply(shell::AppHandle app,
                                                             PrintStartReceiver start,
                                                             PrintCompletionReceiver completion);

// What starts a print operation on the caller's window, on the main thread, given the senders
// of its completion and of its start.
using PrintStarter =
    std::function<void(shell::NativeWindow&, PrintCompletionSender, PrintStartSender)>;

// Both print commands: hands `start_printing` to the caller's window on the main thread with
// fresh channels, then replies as `await_print_reply` does.
shell::Task<shell::Result<nlohmann::json>> print_on_main(shell::AppHandle app, shell::Window caller,
                                                         PrintStarter start_printing);

}  // namespace pellora
