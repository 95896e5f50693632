/*
 * Validates the installer address, logs it and passes the checked form to the system opener; an
 * address that fails the check is not opened.
 */
#include "updates/installer_download.h"

#include <string>

#include "policy/external_url.h"
#include "updates/updater_log.h"

namespace pellora {

shell::Result<void> open_installer_download(const shell::AppHandle& app) {
  const auto address = validate_external_url(installer_download_url());
  if (!address.ok()) {
    return address.error();
  }
  const std::string href = address->href();
  kPelloraLog("opening the installer download: " + href);
  return app.open_url(href);
}

}  // namespace pellora
