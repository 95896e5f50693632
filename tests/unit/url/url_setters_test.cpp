// The URL interface's setters: what each changes, and the values each must leave alone.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "shell/url.h"

namespace {

using shell::Url;

// The enumerator order fixes the number that a failure trace prints for the setter, from 0 for
// Href to 9 for Hash. A new enumerator also needs its own branch in apply(), whose switch has no
// default: without one the setter would not be called and the row would test an unchanged address.
enum class Setter {
  Href,
  Protocol,
  Username,
  Password,
  Host,
  Hostname,
  Port,
  Pathname,
  Search,
  Hash
};

// One row of the tables below, filled by position. The pointers refer to string literals, which
// live as long as the program, so a row can be copied freely. A row whose href equals its start
// expects the setter to ignore the value.
struct SetterCase {
  const char* start;
  Setter setter;
  const char* value;
  const char* href;  // the address afterwards
};

// Lets SCOPED_TRACE stream a whole row. The setter appears as its number, so a Port row shows
// setter=6. The expected address is left out because the failing EXPECT_EQ prints it anyway.
std::ostream& operator<<(std::ostream& os, const SetterCase& c) {
  return os << "start=\"" << c.start << "\" setter=" << static_cast<int>(c.setter) << " value=\""
            << c.value << "\"";
}

// Turns the enumerator of a row into a call on `url`, which is changed in place. Nothing is
// reported back when a value is refused; the test sees that only as an address that stayed the
// same.
void apply(Url& url, Setter setter, const std::string& value) {
  switch (setter) {
    case Setter::Href:
      url.set_href(value);
      break;
    case Setter::Protocol:
      url.set_protocol(value);
      break;
    case Setter::Username:
      url.set_username(value);
      break;
    case Setter::Password:
      url.set_password(value);
      break;
    case Setter::Host:
      url.set_host(value);
      break;
    case Setter::Hostname:
      url.set_hostname(value);
      break;
    case Setter::Port:
      url.set_port(value);
      break;
    case Setter::Pathname:
      url.set_pathname(value);
      break;
    case Setter::Search:
      url.set_search(value);
      break;
    case Setter::Hash:
      url.set_hash(value);
      break;
  }
}

class Setters : public ::testing::TestWithParam<SetterCase> {};

// Runs once per row of each table instantiated below. The start address must parse, so a typing
// error in a row stops at the assertion before the URL is dereferenced.
TEST_P(Setters, ChangeTheAddressAsExpected) {
  const SetterCase& c = GetParam();
  SCOPED_TRACE(::testing::Message() << c);
  auto url = Url::parse(c.start);
  ASSERT_TRUE(url);
  apply(*url, c.setter, c.value);
  EXPECT_EQ(url->href(), c.href);
  // The result reads back as itself.
  auto again = Url::parse(url->href());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->href(), url->href());
}

INSTANTIATE_TEST_SUITE_P(
    HrefAndProtocol, Setters,
    ::testing::Values(SetterCase{"http://h/", Setter::Href, "not a url", "http://h/"},
                      SetterCase{"http://h/", Setter::Href, "HTTPS://X/y", "https://x/y"},
                      SetterCase{"http://h/", Setter::Protocol, "https", "https://h/"},
                      SetterCase{"http://h/", Setter::Protocol, "WSS:", "wss://h/"},
                      SetterCase{"http://h/", Setter::Protocol, "sc", "http://h/"},
                      SetterCase{"sc://h/", Setter::Protocol, "http", "sc://h/"},
                      SetterCase{"sc://h/", Setter::Protocol, "other", "other://h/"},
                      SetterCase{"http://h:443/", Setter::Protocol, "https", "https://h/"},
                      SetterCase{"http://u@h/", Setter::Protocol, "file", "http://u@h/"},
                      SetterCase{"http://h:8080/", Setter::Protocol, "file", "http://h:8080/"},
                      SetterCase{"file:///x", Setter::Protocol, "http", "file:///x"},
                      SetterCase{"http://h/", Setter::Protocol, "ht tp", "http://h/"},
                      SetterCase{"http://h/", Setter::Protocol, "https:foo", "https://h/"},
                      SetterCase{"http://h/", Setter::Protocol, "1x", "http://h/"}));

// Credentials need a host and a scheme other than file, so the file, opaque and empty-host rows
// stay as they were. Delimiters in the value are escaped: "us er:@" becomes us%20er%3A%40.
// Clearing the user name keeps the colon while a password remains, and clearing the password
// removes the colon with it.
INSTANTIATE_TEST_SUITE_P(
    Credentials, Setters,
    ::testing::Values(SetterCase{"http://h/", Setter::Username, "us er:@",
                                 "http://us%20er%3A%40@h/"},
                      SetterCase{"file:///x", Setter::Username, "u", "file:///x"},
                      SetterCase{"sc:opaque", Setter::Username, "u", "sc:opaque"},
                      SetterCase{"sc:///p", Setter::Username, "u", "sc:///p"},
                      SetterCase{"http://u:p@h/", Setter::Username, "", "http://:p@h/"},
                      SetterCase{"http://h/", Setter::Password, "p@ss", "http://:p%40ss@h/"},
                      SetterCase{"http://u:p@h/", Setter::Password, "", "http://u@h/"},
                      SetterCase{"file://h/x", Setter::Password, "p", "file://h/x"}));

// A host value without a port keeps the old port, and a value that names the default port removes
// it. An empty host is accepted only for a scheme like sc, and only with no credentials or port
// that would be left without a host. Hostname refuses "other:81" entirely, where Host would take
// both parts. Port reads leading digits, so "8080abc" gives 8080, while 65536 exceeds the 16-bit
// range and changes nothing.
INSTANTIATE_TEST_SUITE_P(
    HostAndPort, Setters,
    ::testing::Values(SetterCase{"http://h/p", Setter::Host, "other:81", "http://other:81/p"},
                      SetterCase{"http://h:81/p", Setter::Host, "other", "http://other:81/p"},
                      SetterCase{"http://h/p", Setter::Host, "OTHER:80", "http://other/p"},
                      SetterCase{"sc:opaque", Setter::Host, "h", "sc:opaque"},
                      SetterCase{"http://h/", Setter::Host, "", "http://h/"},
                      SetterCase{"sc://h/", Setter::Host, "", "sc:///"},
                      SetterCase{"sc://u@h/", Setter::Host, "", "sc://u@h/"},
                      SetterCase{"sc://h:1/", Setter::Host, "", "sc://h:1/"},
                      SetterCase{"http://h/", Setter::Host, "a b", "http://h/"},
                      SetterCase{"http://h/", Setter::Host, "x/y", "http://x/"},
                      SetterCase{"file://h/p", Setter::Host, "localhost", "file:///p"},
                      SetterCase{"http://h/", Setter::Host, "[::1]", "http://[::1]/"},
                      // The host is set before the port fails.
                      SetterCase{"http://h/", Setter::Host, "other:99999", "http://other/"},
                      SetterCase{"http://h:8/p", Setter::Hostname, "other", "http://other:8/p"},
                      SetterCase{"http://h/", Setter::Hostname, "other:81", "http://h/"},
                      SetterCase{"http://h/", Setter::Port, "8080", "http://h:8080/"},
                      SetterCase{"http://h:8080/", Setter::Port, "", "http://h/"},
                      SetterCase{"http://h:8080/", Setter::Port, "80", "http://h/"},
                      SetterCase{"http://h/", Setter::Port, "8080abc", "http://h:8080/"},
                      SetterCase{"http://h/", Setter::Port, "abc", "http://h/"},
                      SetterCase{"http://h/", Setter::Port, "65536", "http://h/"},
                      SetterCase{"http://h:81/", Setter::Port, "\t82", "http://h:82/"},
                      SetterCase{"file://h/", Setter::Port, "80", "file://h/"},
                      SetterCase{"sc:///p", Setter::Port, "80", "sc:///p"}));

INSTANTIATE_TEST_SUITE_P(
    PathQueryFragment, Setters,
    ::testing::Values(SetterCase{"http://h/a?q#f", Setter::Pathname, "/b c", "http://h/b%20c?q#f"},
                      SetterCase{"http://h/", Setter::Pathname, "x/../y", "http://h/y"},
                      SetterCase{"http://h/", Setter::Pathname, "?#", "http://h/%3F%23"},
                      SetterCase{"http://h/", Setter::Pathname, "\\a\\b", "http://h/a/b"},
                      SetterCase{"sc:opaque", Setter::Pathname, "/x", "sc:opaque"},
                      SetterCase{"sc://h/x", Setter::Pathname, "", "sc://h"},
                      SetterCase{"sc:/x", Setter::Pathname, "", "sc:/"},
                      SetterCase{"sc:/x", Setter::Pathname, "//y", "sc:/.//y"},
                      SetterCase{"http://h/p", Setter::Search, "a b", "http://h/p?a%20b"},
                      SetterCase{"http://h/p?x", Setter::Search, "", "http://h/p"},
                      SetterCase{"http://h/p", Setter::Search, "??x", "http://h/p??x"},
                      SetterCase{"http://h/p#f", Setter::Search, "q#r", "http://h/p?q%23r#f"},
                      SetterCase{"sc://h/p", Setter::Search, "'", "sc://h/p?'"},
                      SetterCase{"http://h/p", Setter::Search, "'", "http://h/p?%27"},
                      SetterCase{"http://h/p", Setter::Hash, "x y", "http://h/p#x%20y"},
                      SetterCase{"http://h/p#x", Setter::Hash, "", "http://h/p"},
                      SetterCase{"http://h/p", Setter::Hash, "##", "http://h/p##"},
                      SetterCase{"sc:a #f", Setter::Hash, "", "sc:a%20"},
                      SetterCase{"sc:a ?q", Setter::Search, "", "sc:a%20"}));

}  // namespace
