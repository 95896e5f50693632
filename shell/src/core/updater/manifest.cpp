/*
 * Turns the JSON text of a release description into an Update for one target, or into nothing when
 * no newer version is on offer. Parsing checks the top level and keeps the platform entries as raw
 * JSON; selection then compares versions and only afterwards looks at the single entry it needs. A
 * malformed entry for another target therefore raises no error. Failures travel back as returned
 * error values, and the first one found ends the work.
 */
#include "core/updater/manifest.h"

#include "core/updater/update_errors.h"

namespace shell::updater {
namespace {

// An optional text member: absent and null give nothing; another type is an error.
Result<std::optional<std::string>, UpdateError> optional_text(const nlohmann::json& object,
                                                              const char* key) {
  // The caller has already established that `object` is a JSON object.
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) {
    return std::optional<std::string>{};
  }
  if (!it->is_string()) {
    return manifest_error(std::string("\"") + key + "\" must be a string");
  }
  return std::optional<std::string>{it->get<std::string>()};
}

bool is_https_url(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  return url.size() > kScheme.size() && url.substr(0, kScheme.size()) == kScheme;
}

// Whether `text` holds a control character: U+0000-U+001F, U+007F, or U+0080-U+009F as UTF-8
// writes it (a C2 byte before 80-9F). Such an address would reach the log as it stands.
bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Where char is signed, a byte such as 0xC2 would be negative and pass the `< 0x20` test, so
    // without the cast any non-ASCII text would count as a control character.
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7f) {
      return true;
    }
    if (byte == 0xc2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9f) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

Result<Manifest, UpdateError> parse_manifest(std::string_view body) {
  // Checked before parsing, so an oversized body costs no parser work; exactly 4 MiB is still
  // accepted.
  if (body.size() > kMaxManifestBytes) {
    return manifest_error("it is larger than " + std::to_string(kMaxManifestBytes) + " bytes");
  }
  // With exceptions off, a syntax error yields a discarded value instead of a throw.
  const auto json = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) {
    return manifest_error("it is not JSON");
  }
  if (!json.is_object()) {
    return manifest_error("it is not a JSON object");
  }
  Manifest manifest;
  const auto version = json.find("version");
  if (version == json.end() || !version->is_string()) {
    return manifest_error("\"version\" must be a string");
  }
  manifest.version_text = version->get<std::string>();
  auto parsed = Version::parse(manifest.version_text);
  if (!parsed) {
    return manifest_error("the version \"" + manifest.version_text +
                          "\" is not a semantic version: " + parsed.error().text);
  }
  manifest.version = std::move(*parsed);
  auto notes = optional_text(json, "notes");
  if (!notes) {
    return notes.error();
  }
  manifest.notes = std::move(*notes);
  auto date = optional_text(json, "published");
  if (!date) {
    return date.error();
  }
  manifest.date = std::move(*date);
  const auto platforms = json.find("platforms");
  if (platforms == json.end() || !platforms->is_object()) {
    return manifest_error("\"platforms\" must be an object");
  }
  // Copied because `json` ends with this function; the entries inside are still unchecked and
  // select_update must test them.
  manifest.platforms = *platforms;
  return manifest;
}

Result<std::optional<Update>, UpdateError> select_update(const Manifest& manifest,
                                                         const Version& current,
                                                         std::string_view target) {
  if (!(manifest.version > current)) {
    return std::optional<Update>{};  // the same version or an older one: never a downgrade
  }
  // Reached only for a newer version, so a release that lacks this target is no error for a shell
  // that is already up to date.
  const auto entry = manifest.platforms.find(std::string(target));
  if (entry == manifest.platforms.end()) {
    return manifest_error("version " + manifest.version_text + " has no entry for " +
                          std::string(target));
  }
  if (!entry->is_object()) {
    return manifest_error("the entry for " + std::string(target) + " must be an object");
  }
  const auto url = entry->find("url");
  // The order matters: get_ref throws on a value that is not a string, so is_string has to come
  // first.
  if (url == entry->end() || !url->is_string() || url->get_ref<const std::string&>().empty()) {
    return manifest_error("the entry for " + std::string(target) + " has no \"url\"");
  }
  if (has_control_character(url->get_ref<const std::string&>())) {
    return manifest_error("the download address of " + std::string(target) +
                          " holds a control character");
  }
  if (!is_https_url(url->get_ref<const std::string&>())) {
    return manifest_error("the download address of " + std::string(target) +
                          " must be an https address");
  }
  // Only presence is tested here; the text is not decoded until the archive is verified.
  const auto signature = entry->find("signature");
  if (signature == entry->end() || !signature->is_string() ||
      signature->get_ref<const std::string&>().empty()) {
    return manifest_error("the entry for " + std::string(target) + " has no \"signature\"");
  }
  Update update;
  // The version keeps the manifest's own spelling, whereas the current one is formatted from its
  // parsed form.
  update.version = manifest.version_text;
  update.current_version = current.to_string();
  update.notes = manifest.notes;
  update.date = manifest.date;
  update.target = std::string(target);
  update.download_url = url->get<std::string>();
  update.signature = signature->get<std::string>();
  return std::optional<Update>{std::move(update)};
}

Result<std::optional<Update>, UpdateError> update_from_manifest(std::string_view body,
                                                                const Version& current,
                                                                std::string_view target) {
  auto manifest = parse_manifest(body);
  if (!manifest) {
    return manifest.error();
  }
  return select_update(*manifest, current, target);
}

}  // namespace shell::updater
