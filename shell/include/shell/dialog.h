#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/app_context.h"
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

enum class TextAlignment { Left, Center, Right };

// How one run of rich text is shown.
struct TextAttributes {
  std::optional<TextAlignment> alignment;  // nothing: the platform's natural alignment
  bool small_system_font = false;          // the platform's small system font
  bool label_color = false;                // the platform's colour for label text
  std::optional<std::string> link;         // an address the run links to
};

// One run of rich text: its text and its attributes.
struct TextRun {
  std::string text;
  TextAttributes attributes;
};

// The about panel: the application's name, version, a copyright line and credits. The credits
// are either plain text with an optional link (`credits`, `credits_link_*`), or, when
// `credit_runs` is not empty, those runs in order, which then take the place of the plain ones.
struct AboutPanel {
  std::string name;
  std::string version;
  std::string copyright;
  std::string credits;
  std::optional<std::string> credits_link_text;
  std::optional<std::string> credits_link_url;
  std::vector<TextRun> credit_runs;
  // The logo; the application's icon when none is given.
  std::optional<RgbaImage> icon;
};

}  // namespace shell
