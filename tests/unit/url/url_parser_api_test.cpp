// The lower-level entry points: percent-encode sets, the host parser, state-override parsing and
// the raw credential setters.

#include <gtest/gtest.h>

#include <string>

#include "shell/url.h"
#include "shell/url_parser.h"

namespace {

using shell::PercentEncodeSet;
using shell::Url;
using shell::UrlParserState;

// Checks the building blocks beneath Url::parse directly: two tables drive the percent-encoder and
// the host parser, and single tests run the parser from a chosen state on an existing record. That
// override call changes the record it is given and reports success, so these tests look at both
// the result and the record afterwards. Raw setters prepare or alter records in ways the public
// setters refuse.
struct EncodeSetCase {
  PercentEncodeSet set;
  const char* encoded_printable;  // the printable ASCII characters the set encodes
};

class PercentEncodeSets : public ::testing::TestWithParam<EncodeSetCase> {};

// Every printable ASCII character is encoded exactly when the set holds it; controls, DEL and
// non-ASCII characters are encoded by every set.
TEST_P(PercentEncodeSets, EncodeExactlyTheirCharacters) {
  // For the C0Control row this is empty, so no printable character is found in it and each must
  // come out unchanged.
  const std::string members = GetParam().encoded_printable;
  for (char c = 0x20; c < 0x7F; ++c) {
    std::string out;
    shell::percent_encode_append(std::string(1, c), GetParam().set, out);
    const bool in_set = members.find(c) != std::string::npos;
    if (in_set) {
      // Room for the percent sign, two hex digits and the closing NUL; a space gives "%20".
      char expected[4];
      std::snprintf(expected, sizeof expected, "%%%02X", static_cast<unsigned>(c));
      EXPECT_EQ(out, expected) << "character '" << c << "'";
    } else {
      EXPECT_EQ(out, std::string(1, c)) << "character '" << c << "'";
    }
  }
  std::string out;
  // The last two bytes are one character, and each byte gets its own escape.
  shell::percent_encode_append("\x01\x1F\x7F\xC3\xA9", GetParam().set, out);
  EXPECT_EQ(out, "%01%1F%7F%C3%A9");
}

// From Query to Path, Userinfo, Component and FormUrlencoded each set contains the one before.
// Fragment stands apart: it encodes the backtick but not #, the reverse of Query. The percent sign
// is encoded only from Component on, so the smaller sets leave existing escapes alone.
INSTANTIATE_TEST_SUITE_P(
    AllSets, PercentEncodeSets,
    ::testing::Values(EncodeSetCase{PercentEncodeSet::C0Control, ""},
                      EncodeSetCase{PercentEncodeSet::Fragment, " \"<>`"},
                      EncodeSetCase{PercentEncodeSet::Query, " \"#<>"},
                      EncodeSetCase{PercentEncodeSet::SpecialQuery, " \"#<>'"},
                      EncodeSetCase{PercentEncodeSet::Path, " \"#<>?^`{}"},
                      EncodeSetCase{PercentEncodeSet::Userinfo, " \"#<>?^`{}/:;=@[\\]|"},
                      EncodeSetCase{PercentEncodeSet::Component, " \"#<>?^`{}/:;=@[\\]|$%&+,"},
                      EncodeSetCase{PercentEncodeSet::FormUrlencoded,
                                    " \"#<>?^`{}/:;=@[\\]|$%&+,!'()~"}));

// Output is added to what the string already holds, so callers that reuse a string must clear it,
// as happens between the two halves.
TEST(PercentEncodeAppend, AppendsAndRepairsInvalidUtf8) {
  std::string out = "x";
  shell::percent_encode_append("a b", PercentEncodeSet::Path, out);
  EXPECT_EQ(out, "xa%20b");
  out.clear();
  // The literal is split because "a" is a hex digit and would be read as part of the \xFF escape.
  // The cut-off sequence at the end becomes a single U+FFFD.
  shell::percent_encode_append(
      "\xFF"
      "a\xE2\x82",
      PercentEncodeSet::C0Control, out);
  EXPECT_EQ(out, "%EF%BF%BDa%EF%BF%BD");
}

struct HostCase {
  const char* input;
  const char* domain_host;  // with is_opaque false; nullptr: failure
  const char* opaque_host;  // with is_opaque true; nullptr: failure
};

class HostParser : public ::testing::TestWithParam<HostCase> {};

// Each input goes through the parser twice, as the same text can be valid for one kind of host and
// not for the other.
TEST_P(HostParser, ParsesDomainsAndOpaqueHosts) {
  const HostCase& c = GetParam();
  const auto as_domain = shell::parse_host(c.input, false);
  const auto as_opaque = shell::parse_host(c.input, true);
  if (c.domain_host == nullptr) {
    EXPECT_FALSE(as_domain) << c.input << " parsed as " << *as_domain;
  } else {
    ASSERT_TRUE(as_domain) << c.input << ": " << as_domain.error().text;
    EXPECT_EQ(*as_domain, c.domain_host) << c.input;
  }
  if (c.opaque_host == nullptr) {
    EXPECT_FALSE(as_opaque) << c.input << " parsed as " << *as_opaque;
  } else {
    ASSERT_TRUE(as_opaque) << c.input << ": " << as_opaque.error().text;
    EXPECT_EQ(*as_opaque, c.opaque_host) << c.input;
  }
}

INSTANTIATE_TEST_SUITE_P(
    BothKinds, HostParser,
    ::testing::Values(HostCase{"EXAMPLE.COM", "example.com", "EXAMPLE.COM"},
                      HostCase{"example%2Ecom", "example.com", "example%2Ecom"},
                      HostCase{"fa\xC3\x9F.example", "xn--fa-hia.example", "fa%C3%9F.example"},
                      HostCase{"0", "0.0.0.0", "0"}, HostCase{"%30", "0.0.0.0", "%30"},
                      HostCase{"0x", "0.0.0.0", "0x"},
                      HostCase{"0xffffffff", "255.255.255.255", "0xffffffff"},
                      HostCase{"[0:0::1]", "[::1]", "[::1]"},
                      HostCase{"[0:0::1%5D", nullptr, nullptr},
                      HostCase{"[0:0::%31]", nullptr, nullptr}, HostCase{"09", nullptr, "09"},
                      HostCase{"example.255", nullptr, "example.255"},
                      HostCase{"example^example", nullptr, nullptr}, HostCase{"", nullptr, ""},
                      HostCase{"[", nullptr, nullptr}, HostCase{"\xFF", nullptr, "%EF%BF%BD"}));

// The same text gives different results by state: Hostname fails at the colon and leaves the
// record alone, while Host accepts it. Port 80 is the http default and so is absent from the href.
TEST(StateOverride, HostnameStateRejectsAPort) {
  auto url = Url::parse("http://x/");
  ASSERT_TRUE(url);
  EXPECT_FALSE(shell::basic_url_parse_with_override("h:80", *url, UrlParserState::Hostname));
  EXPECT_EQ(url->href(), "http://x/");
  EXPECT_TRUE(shell::basic_url_parse_with_override("h:80", *url, UrlParserState::Host));
  EXPECT_EQ(url->href(), "http://h/");
}

// 99999 is above 65535, "x" has no digit, a space is forbidden in a host, and a scheme cannot
// start with a digit. The href check after these four shows that a failed call changes nothing.
TEST(StateOverride, ReportsFailuresThatSettersIgnore) {
  auto url = Url::parse("https://dummy.invalid/");
  ASSERT_TRUE(url);
  EXPECT_FALSE(shell::basic_url_parse_with_override("99999", *url, UrlParserState::Port));
  EXPECT_FALSE(shell::basic_url_parse_with_override("x", *url, UrlParserState::Port));
  EXPECT_FALSE(shell::basic_url_parse_with_override("a b", *url, UrlParserState::Hostname));
  EXPECT_FALSE(shell::basic_url_parse_with_override("1", *url, UrlParserState::SchemeStart));
  EXPECT_EQ(url->href(), "https://dummy.invalid/");
  EXPECT_TRUE(shell::basic_url_parse_with_override("EXAMPLE.com", *url, UrlParserState::Hostname));
  EXPECT_TRUE(shell::basic_url_parse_with_override("8443", *url, UrlParserState::Port));
  EXPECT_EQ(url->href(), "https://example.com:8443/");
}

// A new record has no scheme and so counts as not special. Dot segments and encoding still apply
// to its path. In the Query state # is data and becomes %23, as no fragment can follow there.
TEST(StateOverride, CanonicalisesComponentsOnAFreshRecord) {
  Url path_only;
  ASSERT_TRUE(
      shell::basic_url_parse_with_override("/a/./b/../c d", path_only, UrlParserState::PathStart));
  EXPECT_EQ(path_only.pathname(), "/a/c%20d");

  Url host_only;
  ASSERT_TRUE(
      shell::basic_url_parse_with_override("EXAMPLE.com", host_only, UrlParserState::Hostname));
  EXPECT_EQ(host_only.hostname(), "EXAMPLE.com");  // not special: an opaque host

  auto with_query = Url::parse("sc://h/");
  ASSERT_TRUE(with_query);
  with_query->set_search("?");  // an empty query to append to
  ASSERT_TRUE(shell::basic_url_parse_with_override("a b#c", *with_query, UrlParserState::Query));
  EXPECT_EQ(with_query->search(), "?a%20b%23c");
}

TEST(StateOverride, OpaquePathOnAFreshRecord) {
  Url url;
  // The literal is split so that "c" is not taken as a further digit of the \x01 escape.
  ASSERT_TRUE(
      shell::basic_url_parse_with_override("a b\x01"
                                           "c",
                                           url, UrlParserState::OpaquePath));
  EXPECT_TRUE(url.has_opaque_path());
  EXPECT_EQ(url.pathname(), "a b%01c");
}

TEST(StateOverride, PortAgainstTheDefaultOfARawScheme) {
  struct Case {
    const char* scheme;
    const char* port;
    const char* expected;
  };
  for (const Case& c : {Case{"https", "443", ""}, Case{"http", "443", "443"}, Case{"ws", "80", ""},
                        Case{"sc", "80", "80"}}) {
    // A fresh record for each case keeps an earlier port from leaking in. The scheme must be set
    // before the port is parsed, because that is when the default is dropped: 443 vanishes for
    // https but stays for http.
    Url url;
    shell::url_set_scheme_raw(url, c.scheme);
    ASSERT_TRUE(shell::basic_url_parse_with_override(c.port, url, UrlParserState::Port));
    EXPECT_EQ(url.port(), c.expected) << c.scheme << " " << c.port;
  }
}

// A file URL cannot have credentials, so set_username does nothing, while the raw setters store
// them all the same. They still encode: the space becomes %20 and the colon %3A.
TEST(RawCredentialSetters, SetWithoutTheCannotHaveCheck) {
  auto url = Url::parse("file:///x");
  ASSERT_TRUE(url);
  url->set_username("ignored");
  EXPECT_EQ(url->username(), "");
  shell::url_set_username_raw(*url, "u ser");
  shell::url_set_password_raw(*url, "p:w");
  EXPECT_EQ(url->username(), "u%20ser");
  EXPECT_EQ(url->password(), "p%3Aw");
  shell::url_set_username_raw(*url, "v");
  EXPECT_EQ(url->username(), "v");  // replaced, not appended
}

}  // namespace
