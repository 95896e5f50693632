/*
 * Decodes minisign public keys and signature files, and checks an update archive held in memory or
 * in an open file against them. The parsers enforce line layout, decoded sizes and the algorithm
 * mark before any cryptography runs. Both ways of reading the archive end in one shared routine,
 * which compares key ids, then checks the data signature, the trusted comment's signature and the
 * version that comment names, stopping at the first failure. The prehashed form can be read in
 * pieces, while the legacy form needs the whole content at once.
 */
#include "core/updater/minisign.h"

#include <sodium.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <mutex>
#include <vector>

#include "core/updater/update_errors.h"
#include "shell/base64.h"

namespace shell::updater {
namespace {

// This prefix is only tested for, but the trusted one is also cut off. Its trailing space matters,
// because what follows must be exactly the bytes the global signature covers.
constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kVersionField = "version:";

void ensure_sodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    // sodium_init returns 1 when the library is already initialised, so only a negative result is
    // a failure.
    if (sodium_init() < 0) {
      fatal("libsodium could not be initialised");
    }
  });
}

// Splits a file into lines at "\n" (a "\r" before it is dropped). A final line end does not
// start another line.
std::vector<std::string_view> split_lines(std::string_view text) {
  // The views point into `text`, which must outlive them. "a\r\nb\n" gives "a" and "b", but a
  // blank line in between or an extra one at the end counts as a line and so changes the totals
  // the parsers check.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    lines.push_back(line);
    if (end == std::string_view::npos) {
      break;
    }
    text.remove_prefix(end + 1);
  }
  return lines;
}

UpdateError undecodable(std::string why) {
  return signature_error(SignatureFailure::Undecodable,
                         "The signature could not be decoded: " + std::move(why));
}

UpdateError refused(std::string why) {
  return signature_error(SignatureFailure::VerificationFailed,
                         "The signature did not verify: " + std::move(why));
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
  // The buffer starts at the largest size the input could decode to and is cut to the bytes
  // actually written. The result is raw bytes and may contain zeros.
  std::string out(base64_decoded_capacity(text.size()), '\0');
  const auto written =
      decode_base64_into(text, reinterpret_cast<std::uint8_t*>(out.data()), Base64Rules::Strict);
  if (!written) {
    return std::nullopt;
  }
  out.resize(*written);
  return out;
}

std::string format_key_id(const std::array<std::uint8_t, 8>& key_id) {
  std::string text;
  // The id is stored with its lowest byte first, so it is printed backwards: B0 33 30 B5 DD 78 4B
  // D9 becomes "D94B78DDB53033B0".
  for (auto it = key_id.rbegin(); it != key_id.rend(); ++it) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned>(*it));
    text += digits;
  }
  return text;
}

Result<MinisignPublicKey, UpdateError> parse_public_key_file(std::string_view file_text) {
  const auto lines = split_lines(file_text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) {
    return settings_error(
        "the public key is not a minisign public-key file (a comment line and a key line)");
  }
  const auto raw = decode_base64(lines[1]);
  // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key. This check is what
  // keeps the fixed offsets below in range.
  if (!raw || raw->size() != 42) {
    return settings_error("the public key's key line is not a base64 minisign key");
  }
  if (raw->compare(0, 2, "Ed") != 0) {
    return settings_error("the public key is not an Ed25519 minisign key");
  }
  MinisignPublicKey key;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(raw->data());
  std::copy(bytes + 2, bytes + 10, key.key_id.begin());
  std::copy(bytes + 10, bytes + 42, key.key.begin());
  return key;
}

Result<MinisignPublicKey, UpdateError> parse_public_key_base64(std::string_view base64_text) {
  // The settings wrap the whole file in base64, so the key line gets decoded twice: once here as
  // part of the file, then by itself in parse_public_key_file.
  const auto file = decode_base64(base64_text);
  if (!file) {
    return settings_error("the public key is not valid base64");
  }
  return parse_public_key_file(*file);
}

Result<MinisignSignature, UpdateError> parse_signature_file(std::string_view file_text) {
  const auto lines = split_lines(file_text);
  if (lines.size() != 4) {
    return undecodable("a signature file has four lines, this one has " +
                       std::to_string(lines.size()));
  }
  if (!lines[0].starts_with(kUntrustedPrefix)) {
    return undecodable("the first line is not an untrusted comment");
  }
  const auto raw = decode_base64(lines[1]);
  // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the Ed25519 signature.
  if (!raw || raw->size() != 74) {
    return undecodable("the signature line is not a base64 minisign signature");
  }
  MinisignSignature signature;
  // The two marks differ only in the case of the second letter: "Ed" signs the content itself,
  // "ED" its hash. The flag set here decides how the archive is read later.
  if (raw->compare(0, 2, "Ed") == 0) {
    signature.prehashed = false;
  } else if (raw->compare(0, 2, "ED") == 0) {
    signature.prehashed = true;
  } else {
    return undecodable("the signature algorithm is neither Ed nor ED");
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(raw->data());
  std::copy(bytes + 2, bytes + 10, signature.key_id.begin());
  std::copy(bytes + 10, bytes + 74, signature.signature.begin());
  if (!lines[2].starts_with(kTrustedPrefix)) {
    return undecodable("the third line is not a trusted comment");
  }
  // Copied into a string because the lines are views into the caller's text. A "\r" at the line's
  // end is already gone and so is not part of the signed bytes.
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  const auto global = decode_base64(lines[3]);
  if (!global || global->size() != 64) {
    return undecodable("the trusted comment's signature is not 64 bytes of base64");
  }
  std::copy(global->begin(), global->end(), signature.global_signature.begin());
  return signature;
}

Result<MinisignSignature, UpdateError> parse_signature_base64(std::string_view base64_text) {
  const auto file = decode_base64(base64_text);
  if (!file) {
    // Failure of the outer base64 layer has its own kind; anything wrong inside the decoded file
    // is reported as Undecodable.
    return signature_error(SignatureFailure::InvalidBase64,
                           "The signature is not valid base64 text");
  }
  return parse_signature_file(*file);
}

SignedVersion trusted_comment_version(std::string_view trusted_comment) {
  SignedVersion found;
  // "timestamp:1\tversion:1.2.0" yields One with "1.2.0". A second version field yields Several
  // even if it repeats the same value, and "version:" with nothing after it still counts as One,
  // with an empty value. The value is a view into the argument.
  while (true) {
    const auto end = trusted_comment.find('\t');
    const std::string_view field = trusted_comment.substr(0, end);
    if (field.starts_with(kVersionField)) {
      if (found.count != SignedVersion::Count::None) {
        return {SignedVersion::Count::Several, {}};
      }
      found = {SignedVersion::Count::One, field.substr(kVersionField.size())};
    }
    if (end == std::string_view::npos) {
      break;
    }
    trusted_comment.remove_prefix(end + 1);
  }
  return found;
}

namespace {

// The checks that follow the data's own: key id first, then `data_verifies` (0: the data
// signature holds), the trusted comment's signature, and the version it names.
Result<void, UpdateError> verify_with(const MinisignSignature& signature,
                                      const MinisignPublicKey& key,
                                      const VersionRequirement& version,
                                      const std::function<int()>& data_verifies) {
  ensure_sodium();
  // Comparing ids first lets the error name both keys, and spares the data check when the wrong
  // key was used.
  if (sodium_memcmp(signature.key_id.data(), key.key_id.data(), key.key_id.size()) != 0) {
    return refused("it was made with the key " + format_key_id(signature.key_id) +
                   ", not with the update key " + format_key_id(key.key_id));
  }
  const int data_ok = data_verifies();
  if (data_ok != 0) {
    return refused("the archive does not match its signature");
  }
  // The global signature covers the 64 signature bytes followed by the trusted comment, which ties
  // the comment to this one signature: a comment taken from another archive's signature file fails
  // here.
  std::vector<std::uint8_t> global_message(signature.signature.begin(), signature.signature.end());
  global_message.insert(global_message.end(), signature.trusted_comment.begin(),
                        signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global_message.data(),
                                  global_message.size(), key.key.data()) != 0) {
    return refused("the trusted comment does not match its signature");
  }
  // Only now that the trusted comment is known to be signed is its content read.
  const auto signed_version = trusted_comment_version(signature.trusted_comment);
  switch (signed_version.count) {
    case SignedVersion::Count::None:
      if (version.required) {
        return refused("it does not name the version it was signed for");
      }
      return {};
    case SignedVersion::Count::Several:
      // Two version fields: neither can be taken as the one the signer meant.
      return refused("its trusted comment names more than one version");
    case SignedVersion::Count::One:
      break;
  }
  // An exact text comparison, not a semantic one: "1.2.0+a" does not match "1.2.0", nor does a
  // value with a leading space.
  if (signed_version.value != version.version) {
    return refused("it was made for version " + std::string(signed_version.value) + ", not for " +
                   version.version);
  }
  return {};
}

using Digest = std::array<std::uint8_t, crypto_generichash_BYTES_MAX>;

// For the prehashed form the 64-byte digest itself is the signed message.
int verify_digest(const MinisignSignature& signature, const MinisignPublicKey& key,
                  const Digest& digest) {
  return crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(),
                                     key.key.data());
}

// An error reading the archive file, as a file-system error of its kind.
UpdateError read_error(int code) {
  return file_system_error("Could not read the update archive",
                           std::error_code(code, std::generic_category()));
}

}  // namespace

Result<void, UpdateError> verify_signature(std::span<const std::uint8_t> data,
                                           const MinisignSignature& signature,
                                           const MinisignPublicKey& key,
                                           const VersionRequirement& version) {
  // The lambda runs only after verify_with has initialised libsodium and matched the key ids, so a
  // foreign signature costs no hashing here.
  return verify_with(signature, key, version, [&] {
    if (!signature.prehashed) {
      return crypto_sign_verify_detached(signature.signature.data(), data.data(), data.size(),
                                         key.key.data());
    }
    Digest digest{};
    crypto_generichash_state state;
    // No key is passed: this is the plain 64-byte BLAKE2b hash that minisign signs.
    crypto_generichash_init(&state, nullptr, 0, digest.size());
    // Hash in slices so that any size fits the length type.
    constexpr std::size_t kSlice = std::size_t{1} << 30;
    // 2.5 GiB goes in as slices of 1, 1 and 0.5 GiB. Empty data skips the loop and gives the hash
    // of nothing.
    for (std::size_t at = 0; at < data.size(); at += kSlice) {
      const auto part = data.subspan(at, std::min(kSlice, data.size() - at));
      crypto_generichash_update(&state, part.data(), part.size());
    }
    crypto_generichash_final(&state, digest.data(), digest.size());
    return verify_digest(signature, key, digest);
  });
}

Result<void, UpdateError> verify_archive_file(int fd, std::string_view signature_base64,
                                              const MinisignPublicKey& key,
                                              const VersionRequirement& version) {
  // Parsed before the file is touched, since the signature's form decides how the file is read.
  auto signature = parse_signature_base64(signature_base64);
  if (!signature) {
    return signature.error();
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    return read_error(errno);
  }
  const auto size = static_cast<std::size_t>(status.st_size);
  if (!signature->prehashed) {
    // mmap refuses a length of zero, so an empty file is verified as an empty span.
    if (size == 0) {
      return verify_signature({}, *signature, key, version);
    }
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) {
      return read_error(errno);
    }
    (void)::madvise(mapped, size, MADV_SEQUENTIAL);
    // Kept in a variable so that the mapping stays in place until verification has finished
    // reading it.
    auto verified = verify_signature({static_cast<const std::uint8_t*>(mapped), size}, *signature,
                                     key, version);
    (void)::munmap(mapped, size);
    return verified;
  }
  // Hashing starts before verify_with is entered, so libsodium must be initialised here as well.
  // On this route a key id mismatch is noticed only after the whole file has been read.
  ensure_sodium();
  Digest digest{};
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, digest.size());
  std::vector<std::uint8_t> block(std::size_t{1} << 20);
  off_t at = 0;
  while (true) {
    // pread takes its own offset, so reading starts at byte 0 wherever the descriptor stands and
    // leaves its position unchanged. A short read is fine, because `at` advances by what actually
    // arrived.
    const ssize_t got = ::pread(fd, block.data(), block.size(), at);
    if (got < 0) {
      // A signal interrupted the call before any data came; the same offset is tried again.
      if (errno == EINTR) {
        continue;
      }
      return read_error(errno);
    }
    if (got == 0) {
      break;
    }
    crypto_generichash_update(&state, block.data(), static_cast<std::size_t>(got));
    at += got;
  }
  crypto_generichash_final(&state, digest.data(), digest.size());
  // The digest is already complete, so the callback only has to check the signature over it.
  return verify_with(*signature, key, version,
                     [&] { return verify_digest(*signature, key, digest); });
}

Result<void, UpdateError> verify_archive(std::span<const std::uint8_t> data,
                                         std::string_view signature_base64,
                                         const MinisignPublicKey& key,
                                         const VersionRequirement& version) {
  auto signature = parse_signature_base64(signature_base64);
  if (!signature) {
    return signature.error();
  }
  return verify_signature(data, *signature, key, version);
}

}  // namespace shell::updater
