/*
 * Fills the about panel from the running application's package version, fixed texts and the
 * service address, then hands it to the shell on the main thread, ignoring whether it could be
 * shown.
 */
#include "lib/about_panel.h"

#include <string>

#include "lib/service_origin.h"

namespace pellora {

shell::AboutPanel about_panel_options(const shell::AppHandle& app) {
  shell::AboutPanel panel;
  panel.name = "Pellora";
  panel.version = app.context().package.version.to_string();
  panel.copyright = std::string(kAboutNotice);
  panel.credits = std::string(kAboutCreditsLine);
  panel.credits_link_text = std::string(service_host());
  panel.credits_link_url = service_origin();
  return panel;
}

void show_about_panel(const shell::AppHandle& app) {
  if (!app.is_main_thread()) {
    return;
  }
  (void)app.show_about_panel(about_panel_options(app));
}

}  // namespace pellora
