// Release descriptions from the network: parsing and selection never crash, and an offered
// update is always newer than the running version and carries an https address and a signature.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/updater/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  static const shell::Version current(1, 1, 5);
  const auto result = shell::updater::update_from_manifest(body, current, "linux-x86_64");
  if (result.ok() && result->has_value()) {
    const auto& update = **result;
    const auto offered = shell::Version::parse(update.version);
    if (!offered.ok() || !(*offered > current) || update.signature.empty() ||
        update.download_url.rfind("https://", 0) != 0) {
      __builtin_trap();
    }
  }
  return 0;
}
