// The strict and forgiving rules beside the decoders they stand in for: libsodium's original
// variant without ignored characters (the whole text consumed) and GLib's, on the table and on
// random texts made of the characters where the rules differ.
#include <glib.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <optional>
#include <random>
#include <string>

#include "base64_cases.h"
#include "shell/base64.h"

namespace shell::testing {
namespace {

std::optional<std::string> sodium_decoded(const std::string& text) {
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

std::string glib_decoded(const std::string& text) {
  gsize length = 0;
  guchar* decoded = g_base64_decode(text.c_str(), &length);
  std::string out(reinterpret_cast<const char*>(decoded), length);
  g_free(decoded);
  return out;
}

std::optional<std::string> decoded(const std::string& text, Base64Rules rules) {
  auto bytes = decode_base64(text, rules);
  if (!bytes) {
    return std::nullopt;
  }
  return std::string(bytes->begin(), bytes->end());
}

TEST(Base64Peers, TheTableMatchesThePeers) {
  ASSERT_GE(sodium_init(), 0);
  for (const auto& c : kBase64Cases) {
    if (c.text.find('\xC2') == std::string::npos) {
      EXPECT_EQ(sodium_decoded(c.text), c.strict) << c.name;
    }
    EXPECT_EQ(glib_decoded(c.text), c.forgiving) << c.name;
  }
}

TEST(Base64Peers, RandomTextsDecodeAsThePeersDecodeThem) {
  ASSERT_GE(sodium_init(), 0);
  static constexpr char kPieces[] = "AQgw+/=  \n*\xC2";
  std::mt19937 random(5);
  for (int round = 0; round < 20000; ++round) {
    std::string text(random() % 24, 'A');
    for (auto& c : text) {
      c = (random() % 3 == 0) ? kPieces[random() % (sizeof kPieces - 1)] : "QUJDREVG"[random() % 8];
    }
    // libsodium reads every byte from 0x80 on as '/'; the strict rules refuse such a byte.
    if (text.find('\xC2') == std::string::npos) {
      ASSERT_EQ(decoded(text, Base64Rules::Strict), sodium_decoded(text)) << text;
    }
    ASSERT_EQ(decoded(text, Base64Rules::Forgiving), glib_decoded(text)) << text;
  }
}

}  // namespace
}  // namespace shell::testing
