/*
 * Feeds raw release notes to clean_release_notes and compares the result with the exact text
 * expected. The table covers two kinds of work: tidying (line ends, control characters, runs of
 * blank lines, trailing white space) and shortening to 12 lines or 600 characters, marked by an
 * ellipsis. Both limits are tried from either side, so text exactly at a limit must stay whole.
 * The last test checks properties of a shortened text instead of its exact wording.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "updates/release_notes.h"

namespace pellora {
namespace {

std::string repeated(const std::string& unit, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) {
    result += unit;
  }
  return result;
}

// The last line ends in a newline too. Cleaned text does not, which is why the expected values
// drop the final byte of numbered_lines(12).
std::string numbered_lines(int count) {
  std::string result;
  for (int i = 1; i <= count; ++i) {
    result += "Line " + std::to_string(i) + "\n";
  }
  return result;
}

struct NotesCase {
  const char* name;
  std::string notes;
  std::string expected;
};

class CleanReleaseNotesTest : public ::testing::TestWithParam<NotesCase> {};

TEST_P(CleanReleaseNotesTest, GivesTheQuestionsText) {
  EXPECT_EQ(clean_release_notes(GetParam().notes), GetParam().expected);
}

const std::string kEllipsis = "\u2026";

// "word " is 5 characters, so 120 of them make exactly 600 and the 600th is a space. The expected
// text therefore stops at 599, before that space.
INSTANTIATE_TEST_SUITE_P(
    Cases, CleanReleaseNotesTest,
    ::testing::Values(
        NotesCase{"CrLfRunsAndTab", "Fixes\r\n\r\n\r\n- faster\tstart\r\n\r\n",
                  "Fixes\n\n- fasterstart"},
        NotesCase{"LoneCarriageReturnEndsALine", "one\rtwo\r\rthree", "one\ntwo\n\nthree"},
        NotesCase{"LeadingBlankLinesAndTrailingWhiteSpace", "\n \n\t\nFirst  \u00a0\nSecond \n\n",
                  "First\nSecond"},
        NotesCase{"C1ControlsAreRemoved",
                  "fa\u0085st\x7f"
                  "er",
                  "faster"},
        NotesCase{"ThirteenLinesAreShortened", numbered_lines(13),
                  numbered_lines(12).substr(0, numbered_lines(12).size() - 1) + kEllipsis},
        NotesCase{"TwelveLinesAreKept", numbered_lines(12),
                  numbered_lines(12).substr(0, numbered_lines(12).size() - 1)},
        NotesCase{"CollapsedBlankLinesCountOnce", "a\n\n\n\nb\n\n\nc", "a\n\nb\n\nc"},
        NotesCase{"SevenHundredLetters", std::string(700, 'x'), std::string(600, 'x') + kEllipsis},
        NotesCase{"SixHundredLettersAreKept", std::string(600, 'x'), std::string(600, 'x')},
        NotesCase{"WordsCutBeforeTheLastSpace", repeated("word ", 200),
                  repeated("word ", 120).substr(0, 599) + kEllipsis},
        // 600 characters are counted as characters, not bytes.
        NotesCase{"CharactersNotBytes", repeated("\u00e9", 700),
                  repeated("\u00e9", 600) + kEllipsis},
        // The last space lies at character 251 of 600 but past half of the 849 bytes.
        NotesCase{"CutPositionIsMeasuredInBytes",
                  repeated("\u00e9", 250) + " " + std::string(400, 'a'),
                  repeated("\u00e9", 250) + kEllipsis},
        // A space in the first half is not a place to cut.
        NotesCase{"EarlySpaceIsNoCut", "ab " + std::string(700, 'c'),
                  "ab " + std::string(597, 'c') + kEllipsis},
        NotesCase{"OnlyWhiteSpaceAndControls", " \t\r\n\u00a0\n\x01\x02\n  \u2003 \r\n", ""},
        NotesCase{"Empty", "", ""}),
    [](const ::testing::TestParamInfo<NotesCase>& param_info) {
      return std::string(param_info.param.name);
    });

TEST(CleanReleaseNotes, ShortenedTextStaysWithinItsLimits) {
  // 1600 characters come before the first line break, so the cut at 600 falls inside the first
  // line.
  const std::string cleaned = clean_release_notes(repeated("a b ", 400) + numbered_lines(20));
  std::size_t characters = 0;
  for (const char byte : cleaned) {
    // Counts characters by skipping UTF-8 continuation bytes, which have the form 10xxxxxx. The
    // ellipsis takes three bytes but counts once, hence 601 below: 600 characters and the
    // ellipsis.
    characters += (static_cast<unsigned char>(byte) & 0xC0u) != 0x80u ? 1 : 0;
  }
  EXPECT_LE(characters, 601u);
  EXPECT_TRUE(cleaned.ends_with(kEllipsis));
  EXPECT_FALSE(cleaned.ends_with(" " + kEllipsis));
}

}  // namespace
}  // namespace pellora
