#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "base64_cases.h"
#include "shell/base64.h"
#include "support/base64_encoder.h"

namespace shell::testing {
namespace {

std::optional<std::string> decoded(std::string_view text, Base64Rules rules) {
  auto bytes = decode_base64(text, rules);
  if (!bytes) {
    return std::nullopt;
  }
  return std::string(bytes->begin(), bytes->end());
}

// What each of the rules accepts and refuses, case by case.
TEST(Base64Rules, EachRuleAcceptsAndRefusesItsOwnTexts) {
  for (const auto& c : kBase64Cases) {
    EXPECT_EQ(decoded(c.text, Base64Rules::Strict), c.strict) << c.name;
    EXPECT_EQ(decoded(c.text, Base64Rules::Lenient), c.lenient) << c.name;
    EXPECT_EQ(decoded(c.text, Base64Rules::Forgiving), c.forgiving) << c.name;
  }
}

using test_support::encode_base64;

// Every length, padded: all three rules give the bytes back, whether the bulk path or the
// character-by-character path reads the end; a line break refuses it for the strict rules
// only.
TEST(Base64Rules, PaddedTextsOfEveryLengthRoundTripUnderEveryRule) {
  std::mt19937 random(11);
  for (std::size_t length = 0; length < 70; ++length) {
    std::string bytes(length, '\0');
    for (auto& b : bytes) {
      b = static_cast<char>(random() & 0xFF);
    }
    const std::string text = encode_base64(bytes, true);
    for (const auto rules : {Base64Rules::Strict, Base64Rules::Lenient, Base64Rules::Forgiving}) {
      ASSERT_EQ(decoded(text, rules), bytes) << "length " << length;
    }
    if (!text.empty()) {
      std::string broken = text;
      broken.insert(text.size() / 2, "\n");
      EXPECT_EQ(decoded(broken, Base64Rules::Strict), std::nullopt) << "length " << length;
      EXPECT_EQ(decoded(broken, Base64Rules::Lenient), bytes) << "length " << length;
      EXPECT_EQ(decoded(broken, Base64Rules::Forgiving), bytes) << "length " << length;
    }
  }
}

TEST(Base64Rules, CapacityHoldsTheLongestResult) {
  for (std::size_t n = 0; n < 40; ++n) {
    const std::string unpadded = encode_base64(std::string(n, 'x'), false);
    EXPECT_GE(base64_decoded_capacity(unpadded.size()), n);
  }
}

}  // namespace
}  // namespace shell::testing
