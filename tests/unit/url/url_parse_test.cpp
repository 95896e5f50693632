// Parsing through every state of the URL parser and every kind of host, with the inputs that
// must fail, hostile forms and invalid UTF-8.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "shell/url.h"
#include "shell/url_parser.h"

namespace {

using shell::Url;

// Rows of input, base and expected href drive the parser tests: check_parse parses the base,
// parses the input against it, compares can_parse and the href with the row, and then parses that
// href again to prove it stable. The suites below feed one parameterised test, so a new parser
// case is a new row and not a new test body. Origins have a table of their own, while plain tests
// cover path encoding, the getters and the default ports. Rows hold C strings, so an input ends at
// its first NUL byte.
struct ParseCase {
  const char* input;
  const char* base;  // nullptr: no base
  const char* href;  // nullptr: parsing must fail
};

// Used by the trace in check_parse and by GoogleTest when it prints a parameter; without it
// GoogleTest would dump the bytes of the struct. A null base is swapped for a word because
// streaming a null char pointer is undefined. The expected href is left out, since the assertions
// print it themselves.
std::ostream& operator<<(std::ostream& os, const ParseCase& c) {
  return os << "input=\"" << c.input << "\" base=" << (c.base ? c.base : "(none)");
}

// Returns void because the ASSERT macros leave the function with a bare return. Such an exit ends
// only this function, so a caller that did more work afterwards would still run on.
void check_parse(const ParseCase& c) {
  // Attaches the row to each failure reported until the function returns. Most assertions below
  // name only the result, so without the trace a failure would not say which input caused it.
  SCOPED_TRACE(::testing::Message() << c);
  std::optional<Url> base;
  // A base is parsed on its own first, with no base behind it, so a row's base has to be an
  // absolute URL. One that fails is a mistake in the row and stops the case before the input is
  // tried.
  if (c.base != nullptr) {
    auto parsed_base = Url::parse(c.base);
    ASSERT_TRUE(parsed_base) << "the base must parse";
    // Copied out of the block because parsed_base ends with it, while the parse and can_parse
    // calls below both take a pointer to the base.
    base = *parsed_base;
  }
  // The optional becomes a pointer here: null when the row has no base, otherwise the address of
  // the copy held above.
  auto url = Url::parse(c.input, base ? &*base : nullptr);
  // Checked before the early return, so can_parse has to agree with the table for failing rows as
  // well as for passing ones.
  EXPECT_EQ(Url::can_parse(c.input, base ? &*base : nullptr), c.href != nullptr);
  if (c.href == nullptr) {
    // The streamed message is evaluated only when the expectation fails, that is when url holds a
    // value, so href() is not reached on an empty result.
    EXPECT_FALSE(url) << "parsed as " << url->href();
    return;
  }
  // Has to be an ASSERT, since the next line dereferences the result. The error text is likewise
  // read only when the parse has failed.
  ASSERT_TRUE(url) << url.error().text;
  EXPECT_EQ(url->href(), c.href);
  // A serialised URL reads back as itself.
  auto again = Url::parse(url->href());
  // The second parse gets no base, so the href has to be absolute and complete by itself. It also
  // catches a serialisation that would be read differently, such as a path starting with two
  // slashes taken for a host.
  ASSERT_TRUE(again) << "the serialisation does not parse again";
  EXPECT_EQ(again->href(), c.href);
}

// Holds no state; it exists to tie the parameter type to the test below, so that several suites
// can instantiate it. Each suite needs its own prefix, as the prefix is part of the test names.
class ParserStates : public ::testing::TestWithParam<ParseCase> {};

// Runs as a separate test for each row, so one failing address does not hide the others.
TEST_P(ParserStates, ParsesToTheExpectedAddress) {
  check_parse(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    SchemeAndRelative, ParserStates,
    ::testing::Values(
        // scheme start, scheme
        ParseCase{"HTTP://EXAMPLE.com/", nullptr, "http://example.com/"},
        ParseCase{"a+b-c.d9:x", nullptr, "a+b-c.d9:x"}, ParseCase{"1http://x", nullptr, nullptr},
        ParseCase{"ht%tp://x", nullptr, nullptr},
        ParseCase{"ht%tp://x", "http://h/d/f", "http://h/d/ht%tp://x"},
        // no scheme
        ParseCase{"#frag", "sc:opaque", "sc:opaque#frag"}, ParseCase{"x", "sc:opaque", nullptr},
        ParseCase{"?q", "about:blank", nullptr}, ParseCase{"x", nullptr, nullptr},
        // special relative or authority
        ParseCase{"http://other/x", "http://h/", "http://other/x"},
        ParseCase{"http:x", "http://h/d/f", "http://h/d/x"},
        ParseCase{"http:/x", "http://h/d/f", "http://h/x"},
        // path or authority
        ParseCase{"sc://host/p", nullptr, "sc://host/p"}, ParseCase{"sc:/p/q", nullptr, "sc:/p/q"},
        // relative
        ParseCase{"?q", "http://h/d/f?old#frag", "http://h/d/f?q"},
        ParseCase{"#f", "http://h/d/f?x", "http://h/d/f?x#f"},
        ParseCase{"g", "http://h/d/f?x", "http://h/d/g"},
        ParseCase{"", "http://h/d/f?x#y", "http://h/d/f?x"},
        ParseCase{"\\\\other\\x", "http://h/d", "http://other/x"},
        ParseCase{"\\\\other\\x", "sc://h/d", "sc://h/\\\\other\\x"},
        // relative slash
        ParseCase{"//other/x", "sc://h/d", "sc://other/x"},
        ParseCase{"/x", "http://u:p@h:8080/d", "http://u:p@h:8080/x"},
        // special authority slashes, ignore slashes
        ParseCase{"http:\\\\h\\p", nullptr, "http://h/p"},
        ParseCase{"https:////x.org///", nullptr, "https://x.org///"},
        ParseCase{"http:h", nullptr, "http://h/"}));

// The last @ ends the credentials and earlier ones are encoded, so "a@b@c" has user a%40b and host
// c. The first colon splits user from password, and later ones become %3A. Ports are compared as
// numbers: 0443 is 443, the https default, and vanishes, while sc has no default and keeps 80.
// 65535 is the largest port; the twenty-digit one must fail rather than wrap round into range. An
// empty host is allowed for sc, but not together with credentials or a port.
INSTANTIATE_TEST_SUITE_P(
    AuthorityHostPort, ParserStates,
    ::testing::Values(
        // authority
        ParseCase{"http://user:pa:ss@h/", nullptr, "http://user:pa%3Ass@h/"},
        ParseCase{"http://a@b@c/", nullptr, "http://a%40b@c/"},
        ParseCase{"http://@h/", nullptr, "http://h/"},
        ParseCase{"http://:@h", nullptr, "http://h/"}, ParseCase{"http://user@/", nullptr, nullptr},
        ParseCase{"sc://user@/", nullptr, nullptr},
        ParseCase{"https://user name:p@ss@h", nullptr, "https://user%20name:p%40ss@h/"},
        // host
        ParseCase{"http://h:/", nullptr, "http://h/"}, ParseCase{"http://:80/", nullptr, nullptr},
        ParseCase{"sc://:80/", nullptr, nullptr}, ParseCase{"http:///", nullptr, nullptr},
        ParseCase{"sc://", nullptr, "sc://"}, ParseCase{"sc://?q", nullptr, "sc://?q"},
        ParseCase{"http://[::1]:8080/", nullptr, "http://[::1]:8080/"},
        // port
        ParseCase{"http://h:80/", nullptr, "http://h/"},
        ParseCase{"https://h:0443/", nullptr, "https://h/"},
        ParseCase{"http://h:65535", nullptr, "http://h:65535/"},
        ParseCase{"http://h:65536", nullptr, nullptr}, ParseCase{"http://h:8a", nullptr, nullptr},
        ParseCase{"sc://h:99999999999999999999/", nullptr, nullptr},
        ParseCase{"ws://h:80/", nullptr, "ws://h/"}, ParseCase{"wss://h:443", nullptr, "wss://h/"},
        ParseCase{"ftp://h:21/", nullptr, "ftp://h/"},
        ParseCase{"sc://h:80/", nullptr, "sc://h:80/"}));

INSTANTIATE_TEST_SUITE_P(FileUrls, ParserStates,
                         ::testing::Values(
                             // file
                             ParseCase{"file:///C|/x", nullptr, "file:///C:/x"},
                             ParseCase{"file:c:\\x", nullptr, "file:///c:/x"},
                             ParseCase{"x", "file:///C:/a/b", "file:///C:/a/x"},
                             ParseCase{"C|/x", "file://host/a/b", "file://host/C:/x"},
                             ParseCase{"?q", "file:///a/b", "file:///a/b?q"},
                             ParseCase{"file:", nullptr, "file:///"},
                             ParseCase{"..", "file:///C:/", "file:///C:/"},
                             // file slash
                             ParseCase{"/x", "file:///C:/a", "file:///C:/x"},
                             ParseCase{"/D:/x", "file:///C:/a", "file:///D:/x"},
                             // file host
                             ParseCase{"file://localhost/x", nullptr, "file:///x"},
                             ParseCase{"file://LOCALHOST/x", nullptr, "file:///x"},
                             ParseCase{"file://loc%61lhost/x", nullptr, "file:///x"},
                             ParseCase{"file://example.com/x", nullptr, "file://example.com/x"},
                             ParseCase{"file://C:/x", nullptr, "file:///C:/x"},
                             ParseCase{"file://h:80/", nullptr, nullptr},
                             ParseCase{"file://[::1]/x", nullptr, "file://[::1]/x"}));

// In /a/./b/../c the single dot is skipped and the double dot removes b, leaving /a/c; a dot
// segment at the end leaves a trailing slash. An empty path becomes "/" for http but stays empty
// for sc. In sc:/a/..//b removing a leaves //b with no host, so "/." is written in front to keep b
// from being read as a host. In an opaque path the inner space stays, and the one just before the
// query becomes %20.
INSTANTIATE_TEST_SUITE_P(
    PathQueryFragment, ParserStates,
    ::testing::Values(
        // path start
        ParseCase{"http://h", nullptr, "http://h/"}, ParseCase{"sc://h", nullptr, "sc://h"},
        ParseCase{"sc://h?x", nullptr, "sc://h?x"}, ParseCase{"sc://h#x", nullptr, "sc://h#x"},
        // path, with dot segments in plain and percent-encoded forms
        ParseCase{"http://h/a/./b/../c", nullptr, "http://h/a/c"},
        ParseCase{"http://h/a/%2e/b/%2E%2e/c", nullptr, "http://h/a/c"},
        ParseCase{"http://h/a/.%2E/c", nullptr, "http://h/c"},
        ParseCase{"http://h/a/..", nullptr, "http://h/"},
        ParseCase{"http://h/a/.", nullptr, "http://h/a/"},
        ParseCase{"http://h/a b<c>\"d`{e}^f", nullptr, "http://h/a%20b%3Cc%3E%22d%60%7Be%7D%5Ef"},
        ParseCase{"http://h/\xC3\xA9", nullptr, "http://h/%C3%A9"},
        ParseCase{"http://h/a\\b", nullptr, "http://h/a/b"},
        ParseCase{"sc:/.//p", nullptr, "sc:/.//p"}, ParseCase{"sc:/a/..//b", nullptr, "sc:/.//b"},
        // opaque path
        ParseCase{"mailto:User@Example.COM", nullptr, "mailto:User@Example.COM"},
        ParseCase{"sc:a b ?q", nullptr, "sc:a b%20?q"},
        ParseCase{"data:text/plain,\x01x", nullptr, "data:text/plain,%01x"},
        // query: the special-query set adds '
        ParseCase{"http://h/?a b'c\"<>", nullptr, "http://h/?a%20b%27c%22%3C%3E"},
        ParseCase{"sc://h/?a'b", nullptr, "sc://h/?a'b"},
        ParseCase{"http://h/?\xC3\xA9", nullptr, "http://h/?%C3%A9"},
        // fragment
        ParseCase{"http://h/#a b`<>\"", nullptr, "http://h/#a%20b%60%3C%3E%22"},
        ParseCase{"http://h/#a#b", nullptr, "http://h/#a#b"}));

// Hosts of every kind: domains (with IDNA), IPv4 in every notation, IPv6, opaque and empty.
INSTANTIATE_TEST_SUITE_P(
    Hosts, ParserStates,
    ::testing::Values(
        ParseCase{"http://ExAmPlE.CoM", nullptr, "http://example.com/"},
        ParseCase{"http://%65xample.com", nullptr, "http://example.com/"},
        ParseCase{"http://fa\xC3\x9F.example", nullptr, "http://xn--fa-hia.example/"},
        ParseCase{"http://\xE2\x98\x95.example", nullptr, "http://xn--53h.example/"},
        ParseCase{"http://m\xC3\xBCnchen.de", nullptr, "http://xn--mnchen-3ya.de/"},
        ParseCase{"http://\xEF\xBD\x85\xEF\xBD\x98.com", nullptr, "http://ex.com/"},
        ParseCase{"http://xn--ZCA.example", nullptr, "http://xn--zca.example/"},
        ParseCase{"http://\xE2\x80\x8D.example", nullptr, nullptr},  // a lone joiner
        ParseCase{"http://a\xD7\x90", nullptr, nullptr},             // Latin and Hebrew
        ParseCase{"http://\xC2\xAD/", nullptr, nullptr},             // empty after mapping
        ParseCase{"http://%ff.com", nullptr, nullptr},               // not UTF-8
        ParseCase{"http://exa%23mple.org", nullptr, nullptr},
        ParseCase{"http://a<b", nullptr, nullptr}, ParseCase{"http://a%00b", nullptr, nullptr},
        ParseCase{"http://a%25b", nullptr, nullptr}, ParseCase{"http://a^b", nullptr, nullptr},
        ParseCase{"http://a b", nullptr, nullptr}, ParseCase{"http://a|b", nullptr, nullptr},
        // IPv4
        ParseCase{"http://127.0.0.1", nullptr, "http://127.0.0.1/"},
        ParseCase{"http://0x7f.1", nullptr, "http://127.0.0.1/"},
        ParseCase{"http://0177.0.0.1", nullptr, "http://127.0.0.1/"},
        ParseCase{"http://2130706433", nullptr, "http://127.0.0.1/"},
        ParseCase{"http://0x7F000001", nullptr, "http://127.0.0.1/"},
        ParseCase{"http://127.1", nullptr, "http://127.0.0.1/"},
        ParseCase{"http://127.0.0.1.", nullptr, "http://127.0.0.1/"},
        ParseCase{"http://4294967295", nullptr, "http://255.255.255.255/"},
        ParseCase{"http://0x", nullptr, "http://0.0.0.0/"},
        ParseCase{"http://\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x97.0.0.1", nullptr,
                  "http://127.0.0.1/"},
        ParseCase{"http://0x.foo", nullptr, "http://0x.foo/"},
        ParseCase{"http://1.2.3.4.5", nullptr, nullptr},
        ParseCase{"http://256.0.0.1", nullptr, nullptr},
        ParseCase{"http://1.2.3.256", nullptr, nullptr},
        ParseCase{"http://1.2.65535", nullptr, "http://1.2.255.255/"},
        ParseCase{"http://1.2.65536", nullptr, nullptr},
        ParseCase{"http://4294967296", nullptr, nullptr}, ParseCase{"http://09", nullptr, nullptr},
        ParseCase{"http://1.2.3.09", nullptr, nullptr},
        ParseCase{"http://foo.09", nullptr, nullptr}, ParseCase{"http://foo.0x", nullptr, nullptr},
        ParseCase{"http://1..2", nullptr, nullptr}, ParseCase{"sc://127.1", nullptr, "sc://127.1"},
        // IPv6
        ParseCase{"http://[0:0:0:0:0:0:0:1]", nullptr, "http://[::1]/"},
        ParseCase{"http://[1:0:0:2::3:0]", nullptr, "http://[1::2:0:0:3:0]/"},
        ParseCase{"http://[::ffff:192.168.0.1]", nullptr, "http://[::ffff:c0a8:1]/"},
        ParseCase{"http://[::]", nullptr, "http://[::]/"},
        ParseCase{"http://[1:2:3:4:5:6:7:8]", nullptr, "http://[1:2:3:4:5:6:7:8]/"},
        ParseCase{"http://[ABCD::]", nullptr, "http://[abcd::]/"},
        ParseCase{"http://[1:2:3:4:5:6:7:8:9]", nullptr, nullptr},
        ParseCase{"http://[1::2::3]", nullptr, nullptr}, ParseCase{"http://[:1]", nullptr, nullptr},
        ParseCase{"http://[1:2:3]", nullptr, nullptr},
        ParseCase{"http://[::1.2.3]", nullptr, nullptr},
        ParseCase{"http://[::1.2.3.4.5]", nullptr, nullptr},
        ParseCase{"http://[::01.2.3.4]", nullptr, nullptr},
        ParseCase{"http://[::1.2.3.256]", nullptr, nullptr},
        ParseCase{"http://[1:2:3:4:5:6:7:1.2.3.4]", nullptr, nullptr},
        ParseCase{"http://[::1", nullptr, nullptr}, ParseCase{"http://[::1]x", nullptr, nullptr},
        ParseCase{"http://[]", nullptr, nullptr}, ParseCase{"sc://[::1]/", nullptr, "sc://[::1]/"},
        // opaque and empty hosts
        ParseCase{"sc://ExAmPle%41/", nullptr, "sc://ExAmPle%41/"},
        ParseCase{"sc://\xC3\xA9/", nullptr, "sc://%C3%A9/"},
        ParseCase{"sc://a%/", nullptr, "sc://a%/"}, ParseCase{"sc://a b/", nullptr, nullptr},
        ParseCase{"sc://a<b/", nullptr, nullptr}, ParseCase{"sc://a^b/", nullptr, nullptr},
        ParseCase{"sc:///p", nullptr, "sc:///p"}, ParseCase{"file:///p", nullptr, "file:///p"}));

// Forms used to disguise where an address leads.
INSTANTIATE_TEST_SUITE_P(
    HostileForms, ParserStates,
    ::testing::Values(
        ParseCase{"https://localhost@elsewhere", nullptr, "https://localhost@elsewhere/"},
        ParseCase{"https://elsewhere\\@localhost", nullptr, "https://elsewhere/@localhost"},
        ParseCase{"https://%6C%6F%63%61%6C%68%6F%73%74", nullptr, "https://localhost/"},
        ParseCase{"https://LocalHost.", nullptr, "https://localhost./"},
        ParseCase{"https://0x7f.0.0.1", nullptr, "https://127.0.0.1/"},
        ParseCase{"https://local\thost/\nx", nullptr, "https://localhost/x"},
        ParseCase{" \x01https://h/ \x1f", nullptr, "https://h/"},
        ParseCase{"https://user:pass@h:443/", nullptr, "https://user:pass@h/"},
        ParseCase{"javascript:alert(document.domain)//", nullptr,
                  "javascript:alert(document.domain)//"},
        ParseCase{"JaVaScRiPt:alert(1)", nullptr, "javascript:alert(1)"},
        ParseCase{"java\nscript:alert(1)", nullptr, "javascript:alert(1)"},
        ParseCase{"javascript:alert(1)", "https://h/", "javascript:alert(1)"},
        ParseCase{"data:text/html,<script>x</script>", nullptr,
                  "data:text/html,<script>x</script>"},
        ParseCase{"file:///etc/passwd", nullptr, "file:///etc/passwd"},
        ParseCase{"blob:https://h/0f2e", nullptr, "blob:https://h/0f2e"}));

// Invalid UTF-8 is read with U+FFFD in place of each bad sequence.
INSTANTIATE_TEST_SUITE_P(
    InvalidUtf8, ParserStates,
    ::testing::Values(ParseCase{"http://h/\xFF", nullptr, "http://h/%EF%BF%BD"},
                      ParseCase{"http://h/\xC3", nullptr, "http://h/%EF%BF%BD"},
                      ParseCase{"http://h/\xE2\x82x", nullptr, "http://h/%EF%BF%BDx"},
                      ParseCase{"http://h/\xF0\x9F\x98\x80", nullptr, "http://h/%F0%9F%98%80"},
                      ParseCase{"http://h/\xED\xA0\x80", nullptr,
                                "http://h/%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
                      ParseCase{"sc:\xC0\xAF", nullptr, "sc:%EF%BF%BD%EF%BF%BD"},
                      ParseCase{"http://\xFF/", nullptr, nullptr}));

// The parser's path state encodes exactly the path percent-encode set, for every printable
// character that does not end a segment, in special and non-special URLs alike.
TEST(PathEncoding, MatchesThePathSetForEveryPrintableCharacter) {
  // One special and one other scheme, because the two differ in how a backslash is read.
  for (const char* scheme : {"http", "sc"}) {
    // Runs from the space to the tilde; controls, DEL and non-ASCII bytes are left out.
    for (char c = 0x20; c < 0x7F; ++c) {
      // These characters end the segment or start the query or fragment, so they would not reach
      // the path as data. The backslash is skipped for http only; for sc it is an ordinary
      // character and is tested.
      if (c == '/' || c == '?' || c == '#' || (c == '\\' && std::string(scheme) == "http")) {
        continue;
      }
      // The letters on both sides keep the character from having a special meaning by position: a
      // lone dot would be a dot segment, and a space at the end of the input would be trimmed.
      std::string expected = "/a";
      // The expected text comes from the library's own encoder, so this test proves that the
      // parser and the Path set agree, not which characters the set holds. The call appends, which
      // is why "/a" is already in place.
      shell::percent_encode_append(std::string(1, c), shell::PercentEncodeSet::Path, expected);
      expected += "b";
      auto url = Url::parse(std::string(scheme) + "://h/a" + c + "b");
      ASSERT_TRUE(url) << scheme << " '" << c << "'";
      EXPECT_EQ(url->pathname(), expected) << scheme << " '" << c << "'";
    }
  }
}

// Each part has a different value, so a getter that returned the wrong one would show. host()
// carries the port and hostname() does not; protocol(), search() and hash() keep their
// punctuation. 8443 is not the https default, so both port getters report it, one as text and one
// as a number. The host comes back in lower case.
TEST(UrlComponents, GettersSplitTheAddress) {
  auto url = Url::parse("https://u:p@Example.com:8443/a/b?q=1#frag");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->protocol(), "https:");
  EXPECT_EQ(url->username(), "u");
  EXPECT_EQ(url->password(), "p");
  EXPECT_EQ(url->host(), "example.com:8443");
  EXPECT_EQ(url->hostname(), "example.com");
  EXPECT_EQ(url->port(), "8443");
  EXPECT_EQ(url->port_number(), 8443);
  EXPECT_EQ(url->pathname(), "/a/b");
  EXPECT_EQ(url->search(), "?q=1");
  EXPECT_EQ(url->hash(), "#frag");
  EXPECT_TRUE(url->is_special());
  EXPECT_TRUE(url->has_credentials());
  EXPECT_FALSE(url->has_opaque_path());
}

// search() and hash() return an empty string both for "?#" and for no query or fragment at all, so
// code that needs to tell them apart has to use query() and fragment(). The difference also counts
// for equality.
TEST(UrlComponents, EmptyQueryAndFragmentDifferFromAbsentOnes) {
  auto with_empty = Url::parse("sc://h/p?#");
  auto without = Url::parse("sc://h/p");
  ASSERT_TRUE(with_empty);
  ASSERT_TRUE(without);
  EXPECT_EQ(with_empty->search(), "");
  EXPECT_EQ(with_empty->hash(), "");
  // The expected value is wrapped in an optional to require a present but empty string, which is
  // not equal to nullopt.
  EXPECT_EQ(with_empty->query(), std::optional<std::string>(""));
  EXPECT_EQ(with_empty->fragment(), std::optional<std::string>(""));
  EXPECT_EQ(without->query(), std::nullopt);
  EXPECT_EQ(without->fragment(), std::nullopt);
  EXPECT_FALSE(*with_empty == *without);
}

// Without a slash after the scheme the rest is one opaque path, so the @ does not split off a user
// or a host. host() is empty here, and has_host() is what shows that there is none. The query is
// still separated from an opaque path.
TEST(UrlComponents, OpaquePathsAndNullHosts) {
  auto url = Url::parse("mailto:someone@example.com?subject=hi");
  ASSERT_TRUE(url);
  EXPECT_TRUE(url->has_opaque_path());
  EXPECT_FALSE(url->has_host());
  EXPECT_EQ(url->host(), "");
  EXPECT_EQ(url->pathname(), "someone@example.com");
  EXPECT_EQ(url->search(), "?subject=hi");
}

// The string_view selects the overload that takes the base as text. From /a/b/c the last segment c
// is dropped, ".." removes b, and x is added, giving /a/x. A base text that does not parse makes
// the call fail.
TEST(UrlParseWithBaseText, ParsesTheBaseFirst) {
  auto url = Url::parse("../x", std::string_view("https://h/a/b/c"));
  ASSERT_TRUE(url);
  EXPECT_EQ(url->href(), "https://h/a/x");
  EXPECT_FALSE(Url::parse("x", std::string_view("not a base")));
}

// Both fields must be set, as failure has no form here. The origin "null" is the literal text that
// an opaque origin serialises to, not a null pointer.
struct OriginCase {
  const char* input;
  const char* origin;
};

// A fixture of its own, because a parameterised fixture takes one parameter type and these rows
// are not ParseCase.
class Origins : public ::testing::TestWithParam<OriginCase> {};

// Inputs are parsed without a base, so they must be absolute. The input is streamed into both
// messages because there is no trace here to name the row.
TEST_P(Origins, SerialiseAsExpected) {
  auto url = Url::parse(GetParam().input);
  ASSERT_TRUE(url) << GetParam().input;
  EXPECT_EQ(url->origin(), GetParam().origin) << GetParam().input;
}

INSTANTIATE_TEST_SUITE_P(
    AllSchemes, Origins,
    ::testing::Values(OriginCase{"https://h:8443/x", "https://h:8443"},
                      OriginCase{"http://h:80/", "http://h"}, OriginCase{"ws://h/", "ws://h"},
                      OriginCase{"wss://[::1]:1/", "wss://[::1]:1"},
                      OriginCase{"ftp://h/", "ftp://h"},
                      OriginCase{"blob:https://h:1/uuid", "https://h:1"},
                      OriginCase{"blob:file:///x", "null"}, OriginCase{"blob:sc://h/x", "null"},
                      OriginCase{"blob:ws://h/x", "null"}, OriginCase{"blob:invalid", "null"},
                      OriginCase{"file:///x", "null"}, OriginCase{"data:,", "null"},
                      OriginCase{"javascript:1", "null"}, OriginCase{"sc://h/", "null"}));

// file is special but has no default port, so a missing default does not mean that a scheme is not
// special. The lookup is case-sensitive: "HTTP" finds nothing, so callers have to pass the scheme
// in lower case.
TEST(DefaultPorts, OnlySpecialSchemesHaveThem) {
  EXPECT_EQ(shell::default_port("http"), 80);
  EXPECT_EQ(shell::default_port("https"), 443);
  EXPECT_EQ(shell::default_port("ws"), 80);
  EXPECT_EQ(shell::default_port("wss"), 443);
  EXPECT_EQ(shell::default_port("ftp"), 21);
  EXPECT_EQ(shell::default_port("file"), std::nullopt);
  EXPECT_EQ(shell::default_port("sc"), std::nullopt);
  EXPECT_EQ(shell::default_port("HTTP"), std::nullopt);
}

}  // namespace
