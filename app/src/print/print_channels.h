#pragma once

#include <optional>
#include <string>

#include "shell/oneshot.h"

namespace pellora {

// The start message: nothing when the print sheet was started, else why printing did not
// start (the text of the command's error reply).
using PrintStartMessage = std::optional<std::string>;
using PrintStartSender = shell::Sender<PrintStartMessage>;
using PrintStartReceiver = shell::Receiver<PrintStartMessage>;
// The completion message: `cancelled`, true when the print operation did not succeed.
using PrintCompletionSender = shell::Sender<bool>;
using PrintCompletionReceiver = shell::Receiver<bool>;

// Both channels of one print request, made afresh for every call, the completion one first.
struct PrintChannels {
  PrintCompletionSender completion_sender;
  PrintCompletionReceiver completion_receiver;
  PrintStartSender start_sender;
  PrintStartReceiver start_receiver;
};

inline PrintChannels make_print_channels() {
  auto [completion_tx, completion_rx] = shell::oneshot<bool>();
  auto [start_tx, start_rx] = shell::oneshot<PrintStartMessage>();
  return {std::move(completion_tx), std::move(completion_rx), std::move(start_tx),
          std::move(start_rx)};
}

// The fixed texts of the print commands.
inline constexpr const char* kPrintNotStarted = "print not started";
inline constexpr const char* kPrintFailed = "print failed";
inline constexpr const char* kPrintNotOnMainThread = "not on the main thread";
inline constexpr const char* kPrintNoWebView = "no web view";
inline constexpr const char* kPrintNoWindow = "no window";
inline constexpr const char* kPrintSheetAlreadyOpen = "a sheet is already open on this window";

}  // namespace pellora
