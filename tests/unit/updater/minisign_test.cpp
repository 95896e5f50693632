// Signatures made by the minisign program, checked by the updater's verification.
#include <gtest/gtest.h>

#include "core/updater/minisign.h"
#include "unit/updater/updater_test_support.h"

namespace {

using namespace updater_test;
using shell::SignatureFailure;
using shell::UpdateErrorKind;
using shell::updater::MinisignPublicKey;
using shell::updater::VersionRequirement;

// Signatures made by the real minisign program go through the updater's verification, once in the
// prehashed form and once in the legacy form, chosen by the bool parameter. SetUp loads the public
// key and writes the archive; sign then signs that file, and verify checks the signature against
// bytes in memory, so a test can alter either side on its own. The decoding tests at the end use
// no fixture: they assemble signature and key files by hand and need neither a key pair nor the
// program.
class MinisignTest : public ::testing::TestWithParam<bool> {
 protected:
  // The order matters: a skip or a failed assertion here returns at once, and the test body does
  // not run, so no test sees an unset key_ or a missing archive.
  void SetUp() override {
    if (!fs::exists(test_key_dir() / "update.key")) {
      GTEST_SKIP() << "no test key pair in " << test_key_dir() << " (configure a test build)";
    }
    if (run({"minisign", "-v"}).status != 0) {
      GTEST_SKIP() << "the minisign program is not installed";
    }
    // This reads the text of the .pub file itself. The pubkey setting holds the same file wrapped
    // once more in base64 and has a parser of its own.
    auto key = shell::updater::parse_public_key_file(read_file(test_key_dir() / "update.pub"));
    ASSERT_TRUE(key.ok()) << key.error().text;
    key_ = *key;
    archive_ = dir_.path() / "Pellora.app.tar.gz";
    content_ = "archive bytes \x01\x02\x03 and more";
    write_file(archive_, content_);
  }

  [[nodiscard]] bool legacy() const { return GetParam(); }

  // Returns the whole signature file in base64, the form in which a manifest carries it. The file
  // at archive_ is what gets signed, so SetUp must have written it.
  std::string sign(const std::string& trusted_comment) {
    return minisign_sign(test_key_dir() / "update.key", archive_, trusted_comment, legacy());
  }

  // The requirement holds the version being installed and whether the trusted comment has to name
  // one. The default suits signatures whose comment says version:1.2.0.
  shell::Result<void, shell::UpdateError> verify(const std::string& data,
                                                 const std::string& signature,
                                                 VersionRequirement version = {"1.2.0", true}) {
    const auto bytes = to_bytes(data);
    return shell::updater::verify_archive(bytes, signature, key_, version);
  }

  TempDir dir_;
  MinisignPublicKey key_;
  fs::path archive_;
  std::string content_;
};

// The assertion leaves only this helper, not the test that called it, but it keeps error() from
// being read on a success.
void expect_refused(const shell::Result<void, shell::UpdateError>& result,
                    SignatureFailure failure) {
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, UpdateErrorKind::Signature) << result.error().text;
  EXPECT_TRUE(result.error().is_signature_error());
  EXPECT_EQ(result.error().signature, failure) << result.error().text;
}

TEST_P(MinisignTest, SignatureOfTheProgramVerifiesAndNamesItsForm) {
  const auto signature = sign("timestamp:1700000000\tfile:Pellora.app.tar.gz\tversion:1.2.0");
  const auto decoded = shell::updater::parse_signature_base64(signature);
  ASSERT_TRUE(decoded.ok()) << decoded.error().text;
  // The algorithm mark in the signature tells the two forms apart, so the decoded flag must be the
  // opposite of the legacy parameter.
  EXPECT_EQ(decoded->prehashed, !legacy());
  EXPECT_EQ(decoded->key_id, key_.key_id);
  const auto result = verify(content_, signature);
  EXPECT_TRUE(result.ok()) << result.error().text;
}

TEST_P(MinisignTest, FlippedByteAnywhereIsRefused) {
  const auto signature = sign("timestamp:1700000000\tversion:1.2.0");
  const std::string file = unbase64(signature);
  // The signature file's lines: untrusted comment, signature, trusted comment, global signature.
  const auto line_start = [&](int line) {
    std::size_t at = 0;
    for (int i = 0; i < line; ++i) {
      at = file.find('\n', at) + 1;
    }
    return at;
  };
  const auto with_line_bytes = [&](int line, std::size_t byte) {
    // Flips one byte of the decoded content of a base64 line.
    const auto start = line_start(line);
    const auto end = file.find('\n', start);
    // The line is decoded, changed and encoded again so that the base64 stays valid. Changing a
    // base64 character directly could end in a decoding error instead of a failed verification.
    std::string raw = unbase64(file.substr(start, end - start));
    raw[byte] = static_cast<char>(raw[byte] ^ 0x01);
    return base64(file.substr(0, start) + base64(raw) + file.substr(end));
  };
  std::string flipped_comment = file;
  // The offset skips the prefix of 17 characters, which must stay intact for the file to parse.
  // The t of timestamp (0x74) becomes u (0x75). The version field is untouched, so it is the
  // global signature that has to catch the change.
  auto& comment_byte = flipped_comment[line_start(2) + std::string("trusted comment: ").size()];
  comment_byte = static_cast<char>(comment_byte ^ 0x01);

  std::string flipped_data = content_;
  flipped_data[3] = static_cast<char>(flipped_data[3] ^ 0x01);

  struct Case {
    const char* name;
    std::string data;
    std::string signature;
  };
  const std::vector<Case> cases{
      {"archive byte", flipped_data, signature},
      {"archive one byte longer", content_ + "x", signature},
      {"key id", content_, with_line_bytes(1, 2)},
      {"data signature", content_, with_line_bytes(1, 20)},
      {"trusted comment", content_, base64(flipped_comment)},
      {"global signature", content_, with_line_bytes(3, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_refused(verify(c.data, c.signature), SignatureFailure::VerificationFailed);
  }
}

TEST_P(MinisignTest, AnotherKeyIsRefused) {
  // The -W option makes a key without a password, so the program does not stop to ask for one.
  ASSERT_EQ(run({"minisign", "-G", "-W", "-p", (dir_.path() / "other.pub").string(), "-s",
                 (dir_.path() / "other.key").string()})
                .status,
            0);
  const auto signature =
      minisign_sign(dir_.path() / "other.key", archive_, "version:1.2.0", legacy());
  const auto result = verify(content_, signature);
  expect_refused(result, SignatureFailure::VerificationFailed);
  // The text has to point to the key, so that a wrong key can be told from a damaged archive,
  // which has the same failure value.
  EXPECT_NE(result.error().text.find("key"), std::string::npos) << result.error().text;
}

TEST_P(MinisignTest, TrustedCommentMustNameTheVersionBeingInstalled) {
  struct Case {
    const char* comment;
    VersionRequirement requirement;
    bool accepted;
  };
  // The comment's fields are separated by tabs. The signatures here are genuine, so the version
  // rule alone decides. With the flag false a missing version is accepted, but a version that is
  // named must still match, and naming two is refused even when one of them fits.
  const std::vector<Case> cases{
      {"timestamp:1\tfile:a\tversion:1.2.0", {"1.2.0", true}, true},
      {"version:1.2.0", {"1.2.0", false}, true},
      {"timestamp:1\tversion:1.2.0\tfile:a", {"1.3.0", true}, false},  // another version
      {"timestamp:1\tversion:1.2.0", {"1.2.0+build.1", true}, false},  // text must match
      {"timestamp:1\tversion:1.2.0", {"1.3.0", false}, false},         // named, so it counts
      {"timestamp:1\tfile:a", {"1.2.0", true}, false},                 // names none
      {"timestamp:1\tfile:a", {"1.2.0", false}, true},
      {"timestamp:1\tfile:version:1.2.0", {"1.2.0", true}, false},  // not a field of its own
      {"version:1.2.0\tversion:1.2.0", {"1.2.0", true}, false},     // ambiguous
      {"version:1.3.0\tversion:1.2.0", {"1.2.0", false}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    // A new signature is made for every case because the global signature covers the trusted
    // comment, which therefore cannot be swapped afterwards.
    const auto result = verify(content_, sign(c.comment), c.requirement);
    if (c.accepted) {
      EXPECT_TRUE(result.ok()) << result.error().text;
    } else {
      expect_refused(result, SignatureFailure::VerificationFailed);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothForms, MinisignTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           // The value false is the prehashed form and true the legacy one; the
                           // word becomes the end of the test's name.
                           return param.param ? "Legacy" : "Prehashed";
                         });

TEST(MinisignDecoding, MalformedSignaturesAreSignatureErrorsOfTheirOwnKind) {
  // These are 2 + 8 + 64 = 74 bytes, the length a signature line must have. The contents are
  // filler, since decoding checks the layout and not the signature.
  const std::string sig_line =
      base64(std::string("ED") + std::string(8, 'k') + std::string(64, 's'));
  const std::string global = base64(std::string(64, 'g'));
  const auto file = [&](const std::string& second, const std::string& fourth) {
    return "untrusted comment: x\n" + second + "\ntrusted comment: version:1.2.0\n" + fourth + "\n";
  };
  struct Case {
    const char* name;
    std::string base64_text;
    SignatureFailure failure;
  };
  // InvalidBase64 is for outer text that cannot be decoded, Undecodable for decoded text that is
  // not a signature file. The algorithm case keeps the full 74 bytes so that only the letters Xx
  // are wrong, while the short one has 42.
  const std::vector<Case> cases{
      {"not base64", "this is not base64!", SignatureFailure::InvalidBase64},
      {"bad padding", base64(file(sig_line, global)) + "=", SignatureFailure::InvalidBase64},
      {"empty", "", SignatureFailure::Undecodable},
      {"not a signature file", base64("hello world"), SignatureFailure::Undecodable},
      {"three lines", base64("untrusted comment: x\n" + sig_line + "\ntrusted comment: x\n"),
       SignatureFailure::Undecodable},
      {"algorithm", base64(file(base64("Xx" + std::string(72, 'a')), global)),
       SignatureFailure::Undecodable},
      {"short signature", base64(file(base64("ED" + std::string(40, 'a')), global)),
       SignatureFailure::Undecodable},
      {"short global", base64(file(sig_line, base64(std::string(63, 'g')))),
       SignatureFailure::Undecodable},
      {"no untrusted comment",
       base64("comment: x\n" + sig_line + "\ntrusted comment: v\n" + global + "\n"),
       SignatureFailure::Undecodable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = shell::updater::parse_signature_base64(c.base64_text);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, UpdateErrorKind::Signature);
    EXPECT_EQ(result.error().signature, c.failure) << result.error().text;
  }
  // The well-formed file of the same parts decodes.
  EXPECT_TRUE(shell::updater::parse_signature_base64(base64(file(sig_line, global))).ok());
}

TEST(MinisignDecoding, PublicKeySettingIsTheBase64OfTheTwoLineFile) {
  // A key line is 2 + 8 + 32 = 42 bytes: algorithm, key id and key. The id is printed from its
  // last byte to its first, so 01 to 08 reads 0807060504030201.
  const std::string key_line =
      base64("Ed" + std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8) + std::string(32, 'p'));
  const auto parsed = shell::updater::parse_public_key_base64(
      base64("untrusted comment: minisign public key: 0807060504030201\n" + key_line + "\n"));
  ASSERT_TRUE(parsed.ok()) << parsed.error().text;
  EXPECT_EQ(shell::updater::format_key_id(parsed->key_id), "0807060504030201");
  // The refused values include a key line without its comment line, a key of 3 bytes (AAAA), and
  // one of the right 42 bytes marked ED instead of Ed.
  for (const std::string& bad :
       {std::string("not base64"), base64(key_line), base64("untrusted comment: x\nAAAA\n"),
        base64("untrusted comment: x\n" + base64("ED" + std::string(40, 'a')) + "\n")}) {
    const auto result = shell::updater::parse_public_key_base64(bad);
    ASSERT_FALSE(result.ok()) << bad;
    // The key is part of the program's own settings, so a bad one is reported as Settings and not
    // as a signature failure.
    EXPECT_EQ(result.error().kind, UpdateErrorKind::Settings);
  }
}

}  // namespace
