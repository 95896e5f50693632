// Signature texts from the network: decoding and verification never crash and never accept a
// signature that was not made with the key.
#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/updater/minisign.h"

namespace {

const shell::updater::MinisignPublicKey& fuzz_key() {
  static const shell::updater::MinisignPublicKey key = [] {
    shell::updater::MinisignPublicKey made;
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret{};
    std::array<std::uint8_t, crypto_sign_SEEDBYTES> seed{};
    seed.fill(7);
    if (sodium_init() < 0) {
      __builtin_trap();
    }
    crypto_sign_seed_keypair(made.key.data(), secret.data(), seed.data());
    made.key_id = {1, 2, 3, 4, 5, 6, 7, 8};
    return made;
  }();
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::array<std::uint8_t, 4> archive{'d', 'a', 't', 'a'};
  // The text as the signature file itself and as the base64 a description carries.
  for (const auto& parsed :
       {shell::updater::parse_signature_file(text), shell::updater::parse_signature_base64(text)}) {
    if (!parsed.ok()) {
      if (!parsed.error().is_signature_error()) {
        __builtin_trap();
      }
      continue;
    }
    (void)shell::updater::trusted_comment_version(parsed->trusted_comment);
    // Nobody holds the secret key of this seed in the corpus, so nothing may verify.
    if (shell::updater::verify_signature(archive, *parsed, fuzz_key(), {"1.2.0", false}).ok()) {
      __builtin_trap();
    }
  }
  (void)shell::updater::parse_public_key_file(text);
  return 0;
}
