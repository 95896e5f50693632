/*
 * Assembles what the shell needs before it can run: configuration, package details, icon,
 * permission tables and pages. The page table is moved along the whole chain from the thread body
 * into the finished context, so it has one owner at a time. Failures in the compiled-in data end
 * the process here, except that the permission step returns its error and leaves that decision to
 * its caller.
 */
#include "context/pellora_context.h"

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "context/acl_data.h"
#include "context/default_window_icon.h"
#include "context/page_table_data.h"
#include "pellora/app_config.h"
#include "pellora/build_config.h"
#include "shell/semver.h"
#include "shell/startup_trace.h"

namespace pellora {
namespace {

shell::AppConfig build_config() {
  shell::AppConfig config;
  config.product_name = config::kProductName;
  config.version = config::kVersion;
  config.identifier = config::kIdentifier;
  config.pages_directory = config::kPagesDirectory;
  config.bundle_icons.assign(config::kBundleIcons.begin(), config::kBundleIcons.end());
  // The last argument turns exceptions off: bad text yields a discarded value, which the next
  // check catches together with valid JSON that is not an object, such as an array.
  nlohmann::json plugins = nlohmann::json::parse(config::kPluginsJson, nullptr, false);
  if (plugins.is_discarded() || !plugins.is_object()) {
    shell::fatal("the compiled-in plugin settings are not a JSON object");
  }
  config.plugins = std::move(plugins);
  config.extra_trusted_ca_pem = std::string(build::kExtraTrustedCaPem);
  // The host list is filled only along with a certificate, so without one the configuration names
  // no extra host.
  if (!config.extra_trusted_ca_pem.empty()) {
    // The build's own authority vouches for the service alone.
    config.extra_trusted_hosts = {std::string(build::kServiceHost)};
  }
  return config;
}

shell::PackageInfo build_package() {
  auto version = shell::Version::parse(config::kVersion);
  if (!version) {
    shell::fatal("invalid package version " + std::string(config::kVersion) + ": " +
                 version.error().text);
  }
  return shell::PackageInfo{"Pellora", std::move(*version), "", "Pellora for macOS", "pellora"};
}

}  // namespace

shell::PageTable builtin_page_table() {
  return shell::PageTable(context::stored_pages());
}

shell::Result<shell::CommandAccessTables> compile_permission_tables() {
  const auto stored = context::resolved_acl_json();
  // Parsing does not throw here; bad text becomes an ordinary error result like the failures of
  // the two later steps.
  const nlohmann::json json = nlohmann::json::parse(stored.begin(), stored.end(), nullptr, false);
  if (json.is_discarded()) {
    return shell::Error{"the stored permission tables are not JSON"};
  }
  auto acl = shell::resolved_acl_from_json(json);
  if (!acl) {
    return acl.error();
  }
  return shell::CommandAccessTables::compile(std::move(*acl));
}

shell::AppContext build_app_context(shell::PageTable pages) {
  shell::AppContext context;
  context.config = build_config();
  context.package = build_package();
  shell::startup_mark("context: configuration");
  auto tables = compile_permission_tables();
  // The tables must be checked before they are dereferenced and moved into the shared pointer
  // below.
  if (!tables) {
    shell::fatal("the permission tables do not compile: " + tables.error().text);
  }
  shell::startup_mark("context: permission tables");
  // The pixel span and both dimensions must agree: 32 x 32 pixels of 4 bytes make the 4096 bytes
  // of the icon data.
  context.default_window_icon =
      shell::RgbaImage{context::default_window_icon_rgba(), context::kDefaultWindowIconSize,
                       context::kDefaultWindowIconSize};
  context.access = std::make_shared<const shell::CommandAccessTables>(std::move(*tables));
  context.pages = std::move(pages);
  return context;
}

shell::AppContext make_app_context(shell::PageTable pages) {
  return build_app_context(std::move(pages));
}

void app_context_thread_main(shell::PageTable pages, std::shared_ptr<AppContextSlot> slot) {
  // The context is stored before this thread lets go of its share, so the slot is already filled
  // when the share is released.
  slot->context = make_app_context(std::move(pages));
  slot.reset();
}

}  // namespace pellora
