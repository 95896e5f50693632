/*
 * Tests reading, comparing and writing version numbers made of three numeric fields with optional
 * pre-release and build parts. Tables pair texts with the expected parts or with a piece of the
 * error message. The ordering tests parse both sides first and then compare the values, so they
 * depend on the parser being right.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/semver.h"

namespace {

using shell::Version;

// For tests in which parsing is not the point. A bad text is recorded as a failure and 0.0.0 is
// returned, so the caller carries on; a fatal assertion cannot be used in a function that returns
// a value.
Version parsed(std::string_view text) {
  auto version = Version::parse(text);
  EXPECT_TRUE(version.ok()) << text << ": " << (version.ok() ? "" : version.error().text);
  return version.ok() ? *version : Version{};
}

struct ParseCase {
  std::string_view text;
  std::uint64_t major, minor, patch;
  std::vector<std::string> pre_release;
  std::vector<std::string> build;
};

// Identifiers are split at dots only and kept as text: "x-y-z.--" gives two of them, and build
// "001" keeps its zeros. The largest field in the table, 18446744073709551615, is the highest
// value of 64 bits.
TEST(VersionParse, ReadsEveryPart) {
  const ParseCase cases[] = {
      {"0.0.0", 0, 0, 0, {}, {}},
      {"1.2.3", 1, 2, 3, {}, {}},
      {"10.20.30", 10, 20, 30, {}, {}},
      {"1.0.0-alpha", 1, 0, 0, {"alpha"}, {}},
      {"1.0.0-alpha.1", 1, 0, 0, {"alpha", "1"}, {}},
      {"1.0.0-0.3.7", 1, 0, 0, {"0", "3", "7"}, {}},
      {"1.0.0-x.7.z.92", 1, 0, 0, {"x", "7", "z", "92"}, {}},
      {"1.0.0-x-y-z.--", 1, 0, 0, {"x-y-z", "--"}, {}},
      {"1.0.0-alpha+001", 1, 0, 0, {"alpha"}, {"001"}},
      {"1.0.0+20130313144700", 1, 0, 0, {}, {"20130313144700"}},
      {"1.0.0-beta+exp.sha.5114f85", 1, 0, 0, {"beta"}, {"exp", "sha", "5114f85"}},
      {"1.0.0+21AF26D3----117B344092BD", 1, 0, 0, {}, {"21AF26D3----117B344092BD"}},
      {"1.0.0-0A.is.legal", 1, 0, 0, {"0A", "is", "legal"}, {}},
      {"18446744073709551615.0.1", 18446744073709551615ULL, 0, 1, {}, {}},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    auto version = Version::parse(c.text);
    ASSERT_TRUE(version.ok()) << version.error().text;
    EXPECT_EQ(version->major(), c.major);
    EXPECT_EQ(version->minor(), c.minor);
    EXPECT_EQ(version->patch(), c.patch);
    EXPECT_EQ(version->pre_release(), c.pre_release);
    EXPECT_EQ(version->build(), c.build);
    // Writing must give back the exact input, build part included.
    EXPECT_EQ(version->to_string(), c.text);
  }
}

// The reason depends on where the text is cut. In "-1.2.3" the hyphen already starts the
// pre-release part, leaving no numbers before it, and "1.2.-3" likewise leaves an empty patch.
// Blanks are not trimmed, and 18446744073709551616 is one more than a field can hold.
TEST(VersionParse, RefusesMalformedTextsWithAReason) {
  struct Case {
    std::string_view text;
    std::string_view reason;  // a part of the error text
  };
  const Case cases[] = {
      {"", "empty"},
      {"1", "three numeric fields"},
      {"1.2", "three numeric fields"},
      {"1.2.3.4", "more than three"},
      {"v1.2.3", "not a number"},
      {" 1.2.3", "not a number"},
      {"1.2.3 ", "not a number"},
      {"01.2.3", "leading zero"},
      {"1.02.3", "leading zero"},
      {"1.2.03", "leading zero"},
      {"1..3", "minor version is empty"},
      {"1.2.", "patch version is empty"},
      {"-1.2.3", "three numeric fields"},
      {"1.2.3-", "empty identifier"},
      {"1.2.3+", "empty identifier"},
      {"1.2.3-alpha..1", "empty identifier"},
      {"1.2.3-alpha.", "empty identifier"},
      {"1.2.3-01", "leading zero"},
      {"1.2.3-alpha.00", "leading zero"},
      {"1.2.3-alpha_beta", "character"},
      {"1.2.3-a+b+c", "character"},
      {"1.2.3+build.ü", "character"},
      {"18446744073709551616.0.0", "too large"},
      {"0.99999999999999999999.0", "too large"},
      {"1.2.-3", "patch version is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    auto version = Version::parse(c.text);
    // Fatal, because the next line reads the error, which exists only on failure.
    ASSERT_FALSE(version.ok());
    EXPECT_NE(version.error().text.find(c.reason), std::string::npos) << version.error().text;
  }
}

// Pre-release identifiers differ here: "1.2.3-01" is refused for its leading zero.
TEST(VersionParse, BuildMetadataMayHaveLeadingZeros) {
  EXPECT_EQ(parsed("1.0.0+007.01").build(), (std::vector<std::string>{"007", "01"}));
}

TEST(VersionOrder, FollowsThePrecedenceChain) {
  // Each version ranks strictly above every one before it.
  const std::string_view chain[] = {
      "0.0.1",
      "0.1.0",
      "0.9.9",
      "1.0.0-0",
      "1.0.0-2",
      "1.0.0-10",
      "1.0.0-alpha",
      "1.0.0-alpha.1",
      "1.0.0-alpha.beta",
      "1.0.0-beta",
      "1.0.0-beta.2",
      "1.0.0-beta.11",
      "1.0.0-rc.1",
      "1.0.0",
      "1.0.1",
      "1.1.0",
      "1.10.0",
      "2.0.0",
      "10.0.0",
      "18446744073709551615.0.0",
  };
  const std::size_t count = std::size(chain);
  // Compares each version with each one, itself included and in both directions: 20 x 20 = 400
  // pairs.
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t j = 0; j < count; ++j) {
      SCOPED_TRACE(std::string(chain[i]) + " vs " + std::string(chain[j]));
      const Version a = parsed(chain[i]);
      const Version b = parsed(chain[j]);
      // The positions in the chain supply the expected answer. "1.0.0-2" at index 4 and "1.0.0-10"
      // at index 5 must give less, although as plain text "10" sorts before "2".
      EXPECT_EQ(a <=> b, i <=> j);
      // Checked apart from the ordering, since a hand-written <=> does not supply == in C++.
      EXPECT_EQ(a == b, i == j);
    }
  }
}

// A numeric identifier ranks below one with letters, so 99 comes before "a". When all shared
// identifiers are equal, the longer list ranks higher, as "a.b.c" does over "a.b".
TEST(VersionOrder, IgnoresBuildMetadataAndComparesNumbersByValue) {
  struct Case {
    std::string_view a, b;
    std::strong_ordering expected;
  };
  const Case cases[] = {
      {"1.0.0+build.1", "1.0.0+build.2", std::strong_ordering::equal},
      {"1.0.0-rc.1+a", "1.0.0-rc.1", std::strong_ordering::equal},
      {"1.0.0+zzz", "1.0.1+aaa", std::strong_ordering::less},
      {"1.0.0-9", "1.0.0-10", std::strong_ordering::less},
      {"1.0.0-99", "1.0.0-a", std::strong_ordering::less},
      {"1.0.0-alpha.9", "1.0.0-alpha.10", std::strong_ordering::less},
      {"1.0.0-Alpha", "1.0.0-alpha", std::strong_ordering::less},  // ASCII order
      {"1.0.0-a.b.c", "1.0.0-a.b", std::strong_ordering::greater},
      {"2.0.0", "11.0.0", std::strong_ordering::less},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + std::string(c.b));
    EXPECT_EQ(parsed(c.a) <=> parsed(c.b), c.expected);
  }
}

TEST(VersionFormat, WritesConstructedVersions) {
  EXPECT_EQ(Version(3, 14, 159).to_string(), "3.14.159");
  EXPECT_EQ(Version().to_string(), "0.0.0");
  // Equality skips the build part as well, so the constructed version equals one parsed with
  // "+meta".
  EXPECT_EQ(Version(1, 2, 3), parsed("1.2.3+meta"));
}

}  // namespace
