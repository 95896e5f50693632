#pragma once

#include <optional>
#include <string>
#include <utility>

#include "shell/window.h"

namespace shell {

enum class MessageKind { Info, Warning };

// A native message dialog: a title (the bold headline), a message, a kind, either the
// standard OK button or two buttons with the caller's labels (the first is the default), and
// an optional parent window it is attached to.
struct MessageDialog {
  std::string title;
  std::string message;
  MessageKind kind = MessageKind::Info;
  // Nothing: the single standard OK button.
  std::optional<std::pair<std::string, std::string>> buttons;
  std::optional<Window> parent;
};

// The about panel: the application's name, version, a copyright line and credits (text with
// an optional link).
struct AboutPanel {
  std::string name;
  std::string version;
  std::string copyright;
  std::string credits;
  std::optional<std::string> credits_link_text;
  std::optional<std::string> credits_link_url;
};

}  // namespace shell
