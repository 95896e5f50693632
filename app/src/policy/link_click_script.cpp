#include "policy/link_click_script.h"

#include <nlohmann/json.hpp>

#include "policy/service_origin.h"
#include "policy/url_policy.h"

namespace pellora {

namespace {

// Placeholders are replaced by JSON string literals, so no value can break out of its quotes.
constexpr std::string_view kScriptTemplate = R"js((function () {
  if (window.top !== window.self) {
    return;
  }
  var serviceHost = @SERVICE_HOST@;
  var appScheme = @APP_SCHEME@ + ":";
  window.addEventListener("click", function (event) {
    if (event.defaultPrevented || event.button !== 0) {
      return;
    }
    var target = event.target;
    if (!target || typeof target.closest !== "function") {
      return;
    }
    var link = target.closest("a[href], area[href]");
    if (!link || link.hasAttribute("download")) {
      return;
    }
    var address;
    try {
      address = new URL(link.getAttribute("href"), document.baseURI);
    } catch (error) {
      return;
    }
    var scheme = address.protocol;
    if (scheme === appScheme) {
      return;
    }
    if (scheme !== "http:" && scheme !== "https:") {
      return;
    }
    if (scheme === "https:" && address.hostname === serviceHost) {
      return;
    }
    event.preventDefault();
    window.open(address.href, "_blank", "noopener");
  }, false);
})();
)js";

void replace_all(std::string& text, std::string_view placeholder, const std::string& value) {
  for (auto at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
}

}  // namespace

std::string link_click_script() {
  std::string script(kScriptTemplate);
  replace_all(script, "@SERVICE_HOST@", nlohmann::json(std::string(service_host())).dump());
  replace_all(script, "@APP_SCHEME@", nlohmann::json(std::string(app_page_scheme())).dump());
  return script;
}

}  // namespace pellora
