/*
 * Feeds a table of raw job names to normalize_job_name and compares the whole result. The rows pin
 * down an order: runs of white space and control characters become one space, the ends are
 * trimmed, and the text is then cut to 100 code points. Input with nothing left after trimming
 * gets the default name.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "print/pdf_input.h"

namespace pellora {
namespace {

struct JobNameCase {
  const char* name;
  std::optional<std::string> input;
  std::string expected;
};

class JobName : public ::testing::TestWithParam<JobNameCase> {};

TEST_P(JobName, Normalises) {
  const JobNameCase& c = GetParam();
  // The view points into the parameter's own string, which outlives the call. An absent name stays
  // nullopt, a different input from an empty one.
  const auto input = c.input ? std::optional<std::string_view>(*c.input) : std::nullopt;
  EXPECT_EQ(normalize_job_name(input), c.expected) << c.name;
}

// Repeats multi-byte characters, which std::string(n, c) cannot. Four bytes times 150 is 600
// bytes, and the expected 100 repeats are 400 bytes, so a limit counted in bytes would fail.
std::string repeat(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) {
    out += piece;
  }
  return out;
}

// Collapsing comes before cutting: 99 letters, three spaces and xyz shrink to 103 characters, and
// the cut at 100 leaves a trailing space that is not trimmed again. Literals are split after hex
// escapes because a following b would be read as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Table, JobName,
    ::testing::Values(
        JobNameCase{"absent", std::nullopt, "QR code"}, JobNameCase{"empty", "", "QR code"},
        JobNameCase{"white space and control characters only", " \t\n\x01\x7f\r ", "QR code"},
        JobNameCase{"C1 control and no-break space only", "\xC2\x85\xC2\x9F\xC2\xA0", "QR code"},
        JobNameCase{"trimmed, inner TAB and LF joined", "  Hello\t\nWorld  ", "Hello World"},
        JobNameCase{"a control character splits a word",
                    "a\x07"
                    "b",
                    "a b"},
        JobNameCase{"DEL splits a word",
                    "a\x7f"
                    "b",
                    "a b"},
        JobNameCase{"no-break space, ideographic space, line separator",
                    "a\xC2\xA0"
                    "b\xE3\x80\x80"
                    "c\xE2\x80\xA8"
                    "d",
                    "a b c d"},
        JobNameCase{"en quad and hair space",
                    "a\xE2\x80\x80\xE2\x80\x8A"
                    "b",
                    "a b"},
        JobNameCase{"zero-width space is not white space",
                    "a\xE2\x80\x8B"
                    "b",
                    "a\xE2\x80\x8B"
                    "b"},
        JobNameCase{"150 letters keep 100", std::string(150, 'q'), std::string(100, 'q')},
        JobNameCase{"cut right after the joining space", std::string(99, 'a') + "   " + "xyz",
                    std::string(99, 'a') + " "},
        JobNameCase{"characters outside the BMP count once", repeat("\xF0\x9F\x98\x80", 150),
                    repeat("\xF0\x9F\x98\x80", 100)},
        JobNameCase{"accented letters count once", repeat("\xC3\xA9", 120),
                    repeat("\xC3\xA9", 100)},
        JobNameCase{"ordinary name unchanged", "Link 42 \xE2\x80\x93 QR",
                    "Link 42 \xE2\x80\x93 QR"}));

}  // namespace
}  // namespace pellora
