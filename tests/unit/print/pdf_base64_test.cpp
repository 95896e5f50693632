/*
 * Tests PDF input at two levels: the base64 decoder alone, then decode_pdf_argument, which adds a
 * data URL prefix, size limits and a signature check. Tables cover single rules, a seeded round
 * trip covers lengths and line breaks, and the limit tests build inputs right at and just past
 * each bound. Both levels compare decoded bytes as strings, and the argument tests also compare
 * the exact error text, which shows which check answered first.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "print/pdf_input.h"
#include "support/base64_encoder.h"

namespace pellora {
namespace {

using test_support::encode_base64;

// Copies by size rather than up to a terminator, so zero bytes inside the data survive. A refusal
// becomes nullopt, which stays distinct from a successful decode of nothing, an empty string.
std::optional<std::string> decoded(std::string_view text) {
  auto block = decode_base64(text);
  if (!block) {
    return std::nullopt;
  }
  return std::string(reinterpret_cast<const char*>(block->data.get()), block->size);
}

struct DecodeCase {
  const char* name;
  std::string text;
  std::optional<std::string> bytes;  // nothing: invalid
};

class Base64Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Base64Decode, DecodesOrRefuses) {
  const DecodeCase& c = GetParam();
  EXPECT_EQ(decoded(c.text), c.bytes) << c.name;
}

const std::string kSample = "%PDF-1.4 sample";  // 15 bytes: whole groups only

// Padding is optional and at most two signs are accepted, but leftover bits must be zero. In "QQ"
// the second Q is 010000: its top two bits finish the byte 01000001, which is A, and the last four
// are zero. In "QR==" the R is 010001, so a set bit is left over and the text is refused. Space,
// TAB, CR and LF are skipped anywhere, even between padding signs, while form feed and vertical
// tab are errors.
INSTANTIATE_TEST_SUITE_P(
    Table, Base64Decode,
    ::testing::Values(DecodeCase{"empty", "", std::string()},
                      DecodeCase{"whole groups", encode_base64(kSample), kSample},
                      DecodeCase{"one padding", "QUI=", "AB"},
                      DecodeCase{"two padding", "QQ==", "A"},
                      DecodeCase{"no padding, zero last bits (one byte)", "QQ", "A"},
                      DecodeCase{"no padding, zero last bits (two bytes)", "QUI", "AB"},
                      DecodeCase{"three padding", "QQ===", std::nullopt},
                      DecodeCase{"only two padding", "==", std::string()},
                      DecodeCase{"four padding", "====", std::nullopt},
                      DecodeCase{"padding after a whole group", "QUJD=", "ABC"},
                      DecodeCase{"padding in the middle, then letters", "QQ==QUJD", std::nullopt},
                      DecodeCase{"padding, white space, padding", "QQ= \n=", "A"},
                      DecodeCase{"white space after padding", "QQ==\r\n", "A"},
                      DecodeCase{"non-zero leftover bits", "QR==", std::nullopt},
                      DecodeCase{"non-zero leftover bits without padding", "QUJ", std::nullopt},
                      DecodeCase{"a lone character after the last group", "QUJDR", std::nullopt},
                      DecodeCase{"a lone character", "Q", std::nullopt},
                      DecodeCase{"LF line breaks", "QUJD\nREVG\n", "ABCDEF"},
                      DecodeCase{"CR LF line breaks", "QUJD\r\nREVG\r\n", "ABCDEF"},
                      DecodeCase{"TAB and space anywhere", " Q\tU JD", "ABC"},
                      DecodeCase{"form feed", "QUJD\fREVG", std::nullopt},
                      DecodeCase{"vertical tab", "QUJD\vREVG", std::nullopt},
                      DecodeCase{"a non-ASCII byte", "QUJD\xC2\xA0REVG", std::nullopt},
                      DecodeCase{"URL-safe alphabet", "-_-_", std::nullopt},
                      DecodeCase{"plus and slash", "+/+/", "\xFB\xFF\xBF"},
                      DecodeCase{"a bad byte deep in a long run",
                                 std::string(64, 'A') + "*" + "AAA", std::nullopt}));

// Every length and every break position: the bulk path and the byte-by-byte path must agree
// wherever the text switches between them.
TEST(Base64Decode, RoundTripsAcrossLengthsAndLineBreaks) {
  // The fixed seed yields the same bytes on each run, so a failure reported by length and break
  // position can be reproduced.
  std::mt19937 random(7);
  // Lengths 0 to 69 cover all three remainders of a three-byte group many times over, with padded
  // texts of up to 92 characters.
  for (std::size_t length = 0; length < 70; ++length) {
    std::string bytes(length, '\0');
    for (auto& b : bytes) {
      b = static_cast<char>(random() & 0xFF);
    }
    for (const bool pad : {true, false}) {
      const std::string text = encode_base64(bytes, pad);
      ASSERT_EQ(decoded(text), bytes) << "length " << length;
      // A step of three against groups of four puts breaks at offsets 0, 3, 2 and 1 within a group
      // in turn. The bound includes text.size(), so a break can also come after the last
      // character.
      for (std::size_t at = 0; at <= text.size(); at += 3) {
        std::string broken = text;
        // Positions alternate between even and odd, so two-byte and one-byte breaks alternate too.
        // Each pass starts from a fresh copy and holds exactly one break.
        broken.insert(at, at % 2 == 0 ? "\r\n" : " ");
        ASSERT_EQ(decoded(broken), bytes) << "length " << length << ", break at " << at;
      }
    }
  }
}

// --- the whole `pdf` argument ---------------------------------------------------------------

struct ArgumentCase {
  const char* name;
  std::string text;
  std::optional<std::string> error;  // nothing: accepted
};

class PdfArgument : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(PdfArgument, ChecksInOrder) {
  const ArgumentCase& c = GetParam();
  auto result = decode_pdf_argument(c.text);
  if (c.error) {
    // The assertion ends the test before error() is read from a result that succeeded. The other
    // branch likewise asserts success before it dereferences the result.
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error().text, *c.error) << c.name;
  } else {
    ASSERT_TRUE(result.ok()) << c.name << ": " << result.error().text;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(result->data.get()), result->size), kSample)
        << c.name;
  }
}

// The prefix is matched without regard to case, but only at the very start: after a leading space
// it is read as base64 and its colon is refused. Empty text is valid base64 for zero bytes, so it
// fails later, at the signature. The signature needs all five bytes of "%PDF-", so four are not
// enough.
INSTANTIATE_TEST_SUITE_P(
    Table, PdfArgument,
    ::testing::Values(
        ArgumentCase{"plain base64", encode_base64(kSample), std::nullopt},
        ArgumentCase{"prefix in lower case",
                     "data:application/pdf;base64," + encode_base64(kSample), std::nullopt},
        ArgumentCase{"prefix in mixed case",
                     "DaTa:APPLICATION/Pdf;BASE64," + encode_base64(kSample), std::nullopt},
        ArgumentCase{"a space before the prefix",
                     " data:application/pdf;base64," + encode_base64(kSample), kPdfNotBase64},
        ArgumentCase{"another media type", "data:application/xml;base64," + encode_base64(kSample),
                     kPdfNotBase64},
        ArgumentCase{"empty", "", kDataNotPdf},
        ArgumentCase{"the prefix alone", "data:application/pdf;base64,", kDataNotPdf},
        ArgumentCase{"the signature without its hyphen", encode_base64("%PDF"), kDataNotPdf},
        ArgumentCase{"other bytes", encode_base64("<html>"), kDataNotPdf},
        ArgumentCase{"invalid base64", "%PDF-", kPdfNotBase64}));

// Overwrites the first five bytes, so the length stays as asked; size must be at least 5, because
// a shorter string would grow to five. The signature is all the argument check needs from the
// content.
std::string pdf_of_size(std::size_t size) {
  std::string bytes(size, 'x');
  bytes.replace(0, 5, "%PDF-");
  return bytes;
}

// The limit itself is accepted. Padded base64 of 20,971,520 bytes and of one byte more is
// 27,962,028 characters in both cases, so text length cannot tell such a pair apart and the
// decoded size has to be checked as well.
TEST(PdfArgumentLimits, DocumentOfExactlyTwentyMibPassesOneMoreByteDoesNot) {
  auto at_limit = decode_pdf_argument(encode_base64(pdf_of_size(kPdfDocumentLimit)));
  ASSERT_TRUE(at_limit.ok()) << at_limit.error().text;
  EXPECT_EQ(at_limit->size, kPdfDocumentLimit);

  auto over = decode_pdf_argument(encode_base64(pdf_of_size(kPdfDocumentLimit + 1)));
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().text, kPdfTooLarge);
}

TEST(PdfArgumentLimits, TextLengthIsTestedBeforeDecoding) {
  // Text that is not base64 at all: past the limit the length is the reply, at the limit the
  // decoder's.
  auto over = decode_pdf_argument(std::string(kPdfTextLimit + 1, '*'));
  // An asterisk is outside the base64 alphabet, so decoding first would have produced
  // kPdfNotBase64 here.
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().text, kPdfTooLarge);

  auto at_limit = decode_pdf_argument(std::string(kPdfTextLimit, '*'));
  ASSERT_FALSE(at_limit.ok());
  EXPECT_EQ(at_limit.error().text, kPdfNotBase64);

  // The prefix does not count towards the limit.
  auto prefixed =
      decode_pdf_argument(std::string(kPdfDataUrlPrefix) + std::string(kPdfTextLimit, '*'));
  ASSERT_FALSE(prefixed.ok());
  EXPECT_EQ(prefixed.error().text, kPdfNotBase64);
}

}  // namespace
}  // namespace pellora
