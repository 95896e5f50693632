#include "policy/external_url.h"

#include <algorithm>

#include "policy/service_origin.h"
#include "shell/utf8.h"

namespace pellora {

namespace {

shell::Error refusal(const char* text) {
  return shell::Error{text};
}

}  // namespace

std::string installer_download_url() {
  return service_origin() + "/downloads/Pellora-for-Mac.dmg";
}

shell::Result<shell::Url> validate_external_url(std::string_view text) {
  // Bytes that are not well-formed UTF-8 end the trimming and are left for the parser to judge.
  auto parsed = shell::Url::parse(shell::trim_unicode_white_space(text));
  if (!parsed.ok()) {
    return refusal("not a valid URL");
  }
  const shell::Url& url = *parsed;
  if (url.scheme() != "https") {
    return refusal("only https URLs can be opened");
  }
  if (!url.username().empty() || !url.password().empty() || url.port_number().has_value()) {
    return refusal("the URL may not contain a user name, password or port");
  }
  const auto& host = url.host_serialized();
  if (!host.has_value()) {
    return refusal("this host cannot be opened from the app");
  }
  if (std::find(external_hosts.begin(), external_hosts.end(), *host) != external_hosts.end()) {
    return parsed;
  }
  if (*host == service_host() && url.href() == installer_download_url()) {
    return parsed;
  }
  return refusal("this host cannot be opened from the app");
}

}  // namespace pellora
