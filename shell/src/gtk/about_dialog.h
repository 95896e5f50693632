#pragma once

#include <string>
#include <vector>

#include "shell/dialog.h"

namespace shell::gtk {

// Pango markup for rich-text runs: the text escaped, a run in the small system font inside
// <small>, a link inside <a href>, the label colour left to the theme.
std::string runs_markup(const std::vector<TextRun>& runs);

// Shows `panel` in a GtkAboutDialog; rich credit runs go into a label in the dialog's content
// area, aligned as the first run asks.
void present_about_dialog(const AboutPanel& panel);

}  // namespace shell::gtk
