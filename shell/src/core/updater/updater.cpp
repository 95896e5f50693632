/*
 * Turns the updater's JSON settings into an Updater, asks its endpoints for a newer release, and
 * downloads and installs one. from_settings checks the settings and fills an Impl, which the other
 * methods read: check uses the endpoints, version and target, while download and install use the
 * key and the signed-version rule. A caller runs check first and passes the Update it finds to
 * download and then install, or to download_and_install. Failures come back as UpdateError values.
 */
#include <curl/curl.h>

#include <memory>
#include <utility>

#include "core/updater/bundle_install.h"
#include "core/updater/http_client.h"
#include "core/updater/manifest.h"
#include "core/updater/minisign.h"
#include "core/updater/update_errors.h"
#include "core/updater/update_steps.h"
#include "shell/app_context.h"
#include "shell/self_update.h"

namespace shell {

// Filled by from_settings before the Updater exists; with_stall_limit changes only a copy of it,
// so the methods can read it without expecting changes.
struct Updater::Impl {
  std::vector<std::string> endpoints;
  updater::MinisignPublicKey key;
  bool require_signed_version = false;
  Version current_version;
  std::string target;
  updater::Transport transport;
};

namespace {

// An endpoint must be an https address that libcurl can parse, with a host.
Result<void, UpdateError> check_endpoint(const std::string& endpoint) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
  if (!url || curl_url_set(url.get(), CURLUPART_URL, endpoint.c_str(), 0) != CURLUE_OK) {
    return updater::settings_error("the endpoint \"" + endpoint + "\" is not an address");
  }
  char* scheme = nullptr;
  char* host = nullptr;
  const bool has_scheme = curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK;
  const bool has_host = curl_url_get(url.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK;
  // The comparison has to come before curl_free, because the view points into libcurl's string.
  // has_scheme is tested first, as scheme is still null when the lookup failed.
  const bool https = has_scheme && std::string_view(scheme) == "https";
  curl_free(scheme);
  curl_free(host);
  if (!https || !has_host) {
    return updater::settings_error("the endpoint \"" + endpoint + "\" is not an https address");
  }
  return {};
}

}  // namespace

// The name is put together from the compiler's macros, so it describes the build and not the
// machine: a 64-bit x86 Linux build gives "linux-x86_64", and a 32-bit x86 build gives
// "linux-i686" even on a 64-bit system.
std::string current_update_target() {
#if defined(__linux__)
  std::string os = "linux";
#elif defined(__APPLE__)
  std::string os = "darwin";
#elif defined(_WIN32)
  std::string os = "windows";
#else
  std::string os = "unknown";
#endif
#if defined(__x86_64__)
  return os + "-x86_64";
#elif defined(__aarch64__)
  return os + "-aarch64";
#elif defined(__i386__)
  return os + "-i686";
#elif defined(__arm__)
  return os + "-armv7";
#else
  return os + "-unknown";
#endif
}

// Stops at the first setting that is missing or malformed, so a returned Updater has at least one
// https endpoint and a parsed key.
Result<Updater, UpdateError> Updater::from_settings(const nlohmann::json& settings,
                                                    Version current_version,
                                                    std::string extra_trusted_ca_pem) {
  if (!settings.is_object()) {
    return updater::settings_error("the settings are not a JSON object");
  }
  auto impl = std::make_shared<Impl>();
  const auto endpoints = settings.find("endpoints");
  if (endpoints == settings.end() || !endpoints->is_array()) {
    return updater::settings_error("\"endpoints\" must be an array of addresses");
  }
  for (const auto& endpoint : *endpoints) {
    if (!endpoint.is_string()) {
      return updater::settings_error("\"endpoints\" must be an array of addresses");
    }
    if (auto valid = check_endpoint(endpoint.get<std::string>()); !valid) {
      return valid.error();
    }
    impl->endpoints.push_back(endpoint.get<std::string>());
  }
  // An empty array passes the loop above untouched. It must be refused, because check reads its
  // last error after its own loop, and that is set only if an endpoint was tried.
  if (impl->endpoints.empty()) {
    return updater::settings_error("no endpoint is set");
  }
  const auto pubkey = settings.find("pubkey");
  if (pubkey == settings.end() || !pubkey->is_string()) {
    return updater::settings_error("\"pubkey\" must be a string");
  }
  auto key = updater::parse_public_key_base64(pubkey->get<std::string>());
  if (!key) {
    // The parser's error is passed on as it is, not wrapped as a settings error.
    return key.error();
  }
  impl->key = *key;
  const auto require = settings.find("requireSignedVersion");
  // The setting is optional and stays false when absent, but a value of another type, such as the
  // string "true", is an error.
  if (require != settings.end()) {
    if (!require->is_boolean()) {
      return updater::settings_error("\"requireSignedVersion\" must be true or false");
    }
    impl->require_signed_version = require->get<bool>();
  }
  impl->current_version = std::move(current_version);
  impl->target = current_update_target();
  // The extra certificates are joined to the trust store once here; check and download then both
  // use the same transport.
  impl->transport.ca_pem = updater::trust_store_with(extra_trusted_ca_pem);
  return Updater(std::move(impl));
}

// Only a missing "updater" entry is caught here; an entry that is not an object is turned down by
// from_settings.
Result<Updater, UpdateError> Updater::from_context(const AppContext& context) {
  const auto& plugins = context.config.plugins;
  const auto settings = plugins.is_object() ? plugins.find("updater") : plugins.end();
  if (!plugins.is_object() || settings == plugins.end()) {
    return updater::settings_error("there are no \"updater\" plugin settings");
  }
  return from_settings(*settings, context.package.version, context.config.extra_trusted_ca_pem);
}

// Tries the endpoints in their configured order. Each request is given the full timeout, so three
// endpoints that each use up 10 seconds take about 30 seconds in all.
Result<std::optional<Update>, UpdateError> Updater::check(std::chrono::milliseconds timeout) const {
  std::optional<UpdateError> last_error;
  for (const auto& endpoint : impl_->endpoints) {
    auto body = updater::fetch_text(endpoint, timeout, updater::kMaxManifestBytes,
                                    "Manifest request", impl_->transport);
    if (!body) {
      last_error = body.error();
      continue;
    }
    // A manifest that cannot be used counts like a failed request: the error is kept and the next
    // endpoint gets its turn.
    auto update = updater::update_from_manifest(*body, impl_->current_version, impl_->target);
    if (!update) {
      last_error = update.error();
      continue;
    }
    // The first usable manifest decides, even if it holds no update for this version; later
    // endpoints are not asked for a second opinion.
    return update;
  }
  return *last_error;  // there is at least one endpoint
}

Result<ArchiveFile, UpdateError> Updater::download(const Update& update,
                                                   const std::filesystem::path& bundle_path,
                                                   const UpdateChunkCallback& on_chunk,
                                                   const UpdateEndCallback& on_end) const {
  return updater::download_verified_archive(update, bundle_path, on_chunk, on_end, impl_->key,
                                            impl_->require_signed_version, impl_->transport);
}

Result<void, UpdateError> Updater::install(const Update& update, const ArchiveFile& archive,
                                           const std::filesystem::path& bundle_path,
                                           std::string_view program_name) const {
  return updater::install_verified_archive(update, archive, bundle_path, program_name, impl_->key,
                                           impl_->require_signed_version);
}

Result<void, UpdateError> Updater::download_and_install(const Update& update,
                                                        const UpdateChunkCallback& on_chunk,
                                                        const UpdateEndCallback& on_end,
                                                        const std::filesystem::path& bundle_path,
                                                        std::string_view program_name) const {
  auto archive = download(update, bundle_path, on_chunk, on_end);
  if (!archive) {
    return archive.error();
  }
  // The archive comes straight from download, which returns it only after its signature check, so
  // this goes to install_bundle directly instead of through install.
  updater::InstallSteps steps;
  return updater::install_bundle(*archive, bundle_path, steps,
                                 {std::string(program_name), kMaxUnpackedBytes});
}

Updater Updater::with_stall_limit(std::chrono::milliseconds limit) const {
  // The whole Impl is copied before the limit is set, so the updater this is called on keeps its
  // own limit.
  auto impl = std::make_shared<Impl>(*impl_);
  impl->transport.stall_limit = limit;
  return Updater(std::move(impl));
}

// The reference points into the Impl and must not outlive it; the same holds for endpoints().
const Version& Updater::current_version() const {
  return impl_->current_version;
}

const std::vector<std::string>& Updater::endpoints() const {
  return impl_->endpoints;
}

bool Updater::require_signed_version() const {
  return impl_->require_signed_version;
}

}  // namespace shell
