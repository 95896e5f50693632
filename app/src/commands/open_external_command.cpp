#include "commands/open_external_command.h"

#include "policy/external_url.h"

namespace pellora {

shell::Result<nlohmann::json> mac_open_external(const shell::AppHandle& app, std::string_view url) {
  const auto address = validate_external_url(url);
  if (!address.ok()) {
    return address.error();
  }
  // The parser's normal form is opened, never the page's raw text.
  const auto opened = app.open_url(address->href());
  if (!opened.ok()) {
    return opened.error();
  }
  return nlohmann::json(nullptr);
}

}  // namespace pellora
