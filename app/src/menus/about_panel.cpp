#include "menus/about_panel.h"

#include <string>
#include <utility>

#include "policy/service_origin.h"
#include "shell/url.h"

namespace pellora {

std::optional<shell::TextAttributes> about_credits_attributes(std::optional<std::string> link) {
  shell::TextAttributes attributes;
  attributes.alignment = shell::TextAlignment::Right;
  attributes.small_system_font = true;
  if (link) {
    // An address that does not parse is left out; the run keeps its other attributes.
    if (auto url = shell::Url::parse(*link)) {
      attributes.link = std::move(*link);
    }
  } else {
    attributes.label_color = true;
  }
  return attributes;
}

std::optional<shell::AboutPanel> about_panel_options(const shell::AppHandle& app) {
  const std::string origin = service_origin();
  auto plain = about_credits_attributes(std::nullopt);
  auto linked = about_credits_attributes(origin);
  if (!plain || !linked) {
    return std::nullopt;
  }
  shell::AboutPanel panel;
  panel.name = "Pellora";
  panel.version = app.context().package.version.to_string();
  panel.copyright = std::string(kAboutNotice);
  panel.credits = std::string(kAboutCreditsLine);
  panel.credits_link_text = std::string(service_host());
  panel.credits_link_url = origin;
  panel.credit_runs.push_back(shell::TextRun{std::string(kAboutCreditsLine), std::move(*plain)});
  panel.credit_runs.push_back(shell::TextRun{std::string(service_host()), std::move(*linked)});
  return panel;
}

void show_about_panel(const shell::AppHandle& app) {
  if (!app.is_main_thread()) {
    return;
  }
  if (auto panel = about_panel_options(app)) {
    (void)app.show_about_panel(*panel);
  }
}

}  // namespace pellora
