#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/self_update.h"

namespace shell::updater {

// Decodes base64 by the strict rules (Base64Rules::Strict: the padding exactly, no white space)
// into text; nothing when the text is not base64.
std::optional<std::string> decode_base64(std::string_view text);

// A minisign public key: the key id and the Ed25519 key.
struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// The text of a public-key file ("untrusted comment: ..." then the base64 key line), or the
// base64 of that file as the updater settings hold it.
Result<MinisignPublicKey, UpdateError> parse_public_key_file(std::string_view file_text);
Result<MinisignPublicKey, UpdateError> parse_public_key_base64(std::string_view base64_text);

// A decoded signature file.
struct MinisignSignature {
  bool prehashed = false;  // "ED": the signature covers the BLAKE2b-512 hash of the data
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// The base64 text of a signature file, as a release description carries it. Errors are
// Signature errors: InvalidBase64 or Undecodable.
Result<MinisignSignature, UpdateError> parse_signature_base64(std::string_view base64_text);
// The signature file's own text. Errors are Signature errors (Undecodable).
Result<MinisignSignature, UpdateError> parse_signature_file(std::string_view file_text);

// The "version:" field of a trusted comment (fields are separated by tabs).
struct SignedVersion {
  enum class Count { None, One, Several } count = Count::None;
  std::string_view value;  // when count is One
};
SignedVersion trusted_comment_version(std::string_view trusted_comment);

// What the signature must name besides covering the data.
struct VersionRequirement {
  std::string version;  // the version being installed, as the release description writes it
  bool required =
      false;  // the trusted comment must name it (otherwise: if it names one, it must match)
};

// Verifies `data` against `signature` with `key`: the key ids must match, the data signature and
// the trusted comment's global signature must verify, and then the trusted comment's version
// field is checked. Every refusal is a Signature error (VerificationFailed).
Result<void, UpdateError> verify_signature(std::span<const std::uint8_t> data,
                                           const MinisignSignature& signature,
                                           const MinisignPublicKey& key,
                                           const VersionRequirement& version);

// parse_signature_base64, then verify_signature.
Result<void, UpdateError> verify_archive(std::span<const std::uint8_t> data,
                                         std::string_view signature_base64,
                                         const MinisignPublicKey& key,
                                         const VersionRequirement& version);

// verify_archive for the content of the open file `fd`, read from its start. The prehashed form
// is hashed piece by piece; the legacy form, which signs the whole content, is mapped.
Result<void, UpdateError> verify_archive_file(int fd, std::string_view signature_base64,
                                              const MinisignPublicKey& key,
                                              const VersionRequirement& version);

// "D94B78DDB53033B0": a key id as minisign prints it.
std::string format_key_id(const std::array<std::uint8_t, 8>& key_id);

}  // namespace shell::updater
