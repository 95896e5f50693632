#include "commands/print_command.h"

#include <utility>

#include "print/print_webview.h"

namespace pellora {

PrintOutcome wait_for_print_result(PrintStartReceiver start, PrintCompletionReceiver completion) {
  auto started = start.receive();
  if (!started) {
    return shell::Error{kPrintNotStarted};
  }
  if (started->has_value()) {
    return shell::Error{**started};
  }
  auto cancelled = completion.receive();
  if (!cancelled) {
    return shell::Error{kPrintFailed};
  }
  return *cancelled;
}

shell::Result<nlohmann::json> print_reply(const PrintOutcome& outcome) {
  if (!outcome) {
    return shell::Error{outcome.error().text};
  }
  return nlohmann::json(*outcome ? "cancelled" : "printed");
}

shell::Task<shell::Result<nlohmann::json>> await_print_reply(shell::AppHandle app,
                                                             PrintStartReceiver start,
                                                             PrintCompletionReceiver completion) {
  // The wait is made in a statement of its own: g++ 12 may destroy temporaries of a co_await
  // expression twice.
  auto wait = app.runtime().run_blocking(
      [start = std::move(start), completion = std::move(completion)]() mutable {
        return wait_for_print_result(std::move(start), std::move(completion));
      });
  auto waited = co_await wait;
  if (!waited) {
    co_return shell::Error{waited.error().text};
  }
  co_return print_reply(*waited);
}

shell::Task<shell::Result<nlohmann::json>> print_on_main(shell::AppHandle app, shell::Window caller,
                                                         PrintStarter start_printing) {
  PrintChannels channels = make_print_channels();
  auto handed = caller.run_on_main(
      [start_printing = std::move(start_printing),
       completion = std::move(channels.completion_sender),
       start = std::move(channels.start_sender)](shell::NativeWindow& native) mutable {
        start_printing(native, std::move(completion), std::move(start));
      });
  if (!handed) {
    co_return shell::Error{handed.error().text};
  }
  auto reply = await_print_reply(app, std::move(channels.start_receiver),
                                 std::move(channels.completion_receiver));
  co_return co_await std::move(reply);
}

shell::Task<shell::Result<nlohmann::json>> mac_print(shell::AppHandle app, shell::Window caller) {
  auto printing = print_on_main(
      app, std::move(caller),
      [app](shell::NativeWindow& native, PrintCompletionSender completion, PrintStartSender start) {
        print_webview(app, &native, std::move(completion), std::move(start));
      });
  co_return co_await std::move(printing);
}

}  // namespace pellora
