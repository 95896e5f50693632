/*
 * Checks which addresses validate_external_url accepts, the normalised address it returns for them
 * and the exact text it gives when refusing. The tests build rows of input and expected outcome,
 * and one shared function runs them. Host names come from the policy's own list and service
 * functions, so most rows follow a change there by themselves. The expected texts also fix an
 * order of checks: a wrong scheme, or credentials in the address, is reported ahead of a host that
 * is not allowed.
 */
#include "policy/external_url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "policy/service_origin.h"
#include "policy/url_policy.h"
#include "unit/url_policy/host_forms.h"

namespace pellora {
namespace {

using test_support::full_width;
using test_support::host_with_cyrillic_look_alike;
using test_support::host_with_first_byte_percent_encoded;
using test_support::upper_case;

// These are compared with the validator's error text word for word, so a change of wording there
// has to be made here too.
constexpr const char* kNotValid = "not a valid URL";
constexpr const char* kNotHttps = "only https URLs can be opened";
constexpr const char* kCredentialsOrPort = "the URL may not contain a user name, password or port";
constexpr const char* kHostRefused = "this host cannot be opened from the app";

// Exactly one of the two expectations is filled in; an empty `refusal` is what marks a row as
// accepted.
struct Case {
  std::string input;
  std::string accepted_href;  // empty when refused
  std::string refusal;        // empty when accepted
};

Case accepted(std::string input, std::string href) {
  return {std::move(input), std::move(href), {}};
}
Case accepted_as_is(std::string input) {
  // Copied first, because the next line moves `input` away.
  std::string href = input;
  return {std::move(input), std::move(href), {}};
}
Case refused(std::string input, const char* text) {
  return {std::move(input), {}, text};
}

// Stops at the first row with the wrong kind of outcome, because an ASSERT returns from this
// function; a wrong address or text is recorded and the rows go on. The brackets in the trace make
// leading and trailing spaces visible.
void expect_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE("input: [" + c.input + "]");
    const auto result = validate_external_url(c.input);
    if (c.refusal.empty()) {
      ASSERT_TRUE(result.ok()) << result.error().text;
      EXPECT_EQ(result->href(), c.accepted_href);
    } else {
      ASSERT_FALSE(result.ok()) << "accepted as " << result->href();
      EXPECT_EQ(result.error().text, c.refusal);
    }
  }
}

TEST(ExternalHosts, AreFourDistinctLowerCaseHostsOtherThanTheService) {
  // Pins the size of the list, so adding or removing a host needs a deliberate change here.
  ASSERT_EQ(external_hosts.size(), 4u);
  for (std::size_t i = 0; i < external_hosts.size(); ++i) {
    const std::string host(external_hosts[i]);
    SCOPED_TRACE(host);
    // Each must be its own normal form, or no parsed host could ever equal it.
    const auto url = shell::Url::parse("https://" + host + "/");
    ASSERT_TRUE(url.ok());
    EXPECT_EQ(url->hostname(), host);
    // The service host must stay off the list, since listing it would open all its pages and not
    // just the installer download.
    EXPECT_NE(host, service_host());
    // Starting at i + 1 compares each pair once: four hosts make six comparisons.
    for (std::size_t j = i + 1; j < external_hosts.size(); ++j) {
      EXPECT_NE(external_hosts[i], external_hosts[j]);
    }
  }
}

TEST(ValidateExternalUrl, ExternalHostsWithAnyPathQueryOrFragment) {
  std::vector<Case> cases;
  for (const auto host_view : external_hosts) {
    const std::string host(host_view);
    cases.push_back(accepted_as_is("https://" + host + "/"));
    // The parser gives an https address without a path the path "/".
    cases.push_back(accepted("https://" + host, "https://" + host + "/"));
    cases.push_back(accepted_as_is("https://" + host + "/c/pay/cs_test_a1?locale=en&x=%20#fid=1"));
    // 443 is the default port of https, so the parser drops it and the validator sees no port; the
    // empty port in the next row vanishes the same way.
    cases.push_back(accepted("https://" + host + ":443/p", "https://" + host + "/p"));
    cases.push_back(accepted("https://" + host + ":/p", "https://" + host + "/p"));
    cases.push_back(refused("http://" + host + "/p", kNotHttps));
    cases.push_back(refused("https://user@" + host + "/p", kCredentialsOrPort));
    cases.push_back(refused("https://user:secret@" + host + "/p", kCredentialsOrPort));
    cases.push_back(refused("https://:secret@" + host + "/p", kCredentialsOrPort));
    cases.push_back(refused("https://" + host + ":8443/p", kCredentialsOrPort));
    // 80 is the default of http, not of https, so it remains in the parsed address and counts as a
    // port. So does 0, which must not be mistaken for "no port".
    cases.push_back(refused("https://" + host + ":80/p", kCredentialsOrPort));
    cases.push_back(refused("https://" + host + ":0/p", kCredentialsOrPort));
    // The whole host has to match. These four rows would slip through a comparison by suffix, by
    // prefix or one that ignores a trailing dot.
    cases.push_back(refused("https://sub." + host + "/p", kHostRefused));
    cases.push_back(refused("https://x" + host + "/p", kHostRefused));
    cases.push_back(refused("https://" + host + ".elsewhere.example/p", kHostRefused));
    cases.push_back(refused("https://" + host + "./p", kHostRefused));
  }
  expect_cases(cases);
}

TEST(ValidateExternalUrl, ResultIsTheParsersNormalForm) {
  const std::string host(external_hosts[0]);
  // Scheme and host become lower case while the path keeps its case, and dot segments are
  // resolved, so "/a/./b/../c" becomes "/a/c". For https the parser also accepts missing slashes
  // or backslashes after the colon, and it maps full-width letters to ASCII.
  expect_cases({
      accepted("HTTPS://" + upper_case(host) + "/Path", "https://" + host + "/Path"),
      accepted("https://" + host + "/a/./b/../c", "https://" + host + "/a/c"),
      accepted("https://" + host + "/a b?q=<x>", "https://" + host + "/a%20b?q=%3Cx%3E"),
      accepted("https:" + host + "/p", "https://" + host + "/p"),
      accepted("https:\\\\" + host + "\\p", "https://" + host + "/p"),
      accepted("https://" + full_width(host) + "/p", "https://" + host + "/p"),
  });
}

TEST(ValidateExternalUrl, TrimsUnicodeWhiteSpaceOnly) {
  const std::string address = "https://" + std::string(external_hosts[1]) + "/portal";
  std::vector<Case> cases = {
      accepted_as_is(address),
      accepted("  " + address + "  ", address),
      accepted("\n" + address + "\r\n", address),
      accepted("\t\v\f" + address + "\t", address),
  };
  // Every White_Space character beyond ASCII, on each side.
  const std::vector<std::string> unicode_white_space = {
      "\xc2\x85",     "\xc2\xa0",     "\xe1\x9a\x80", "\xe2\x80\x80", "\xe2\x80\x81",
      "\xe2\x80\x82", "\xe2\x80\x83", "\xe2\x80\x84", "\xe2\x80\x85", "\xe2\x80\x86",
      "\xe2\x80\x87", "\xe2\x80\x88", "\xe2\x80\x89", "\xe2\x80\x8a", "\xe2\x80\xa8",
      "\xe2\x80\xa9", "\xe2\x80\xaf", "\xe2\x81\x9f", "\xe3\x80\x80",
  };
  // The URL parser strips only ASCII control characters and spaces from the ends, so these rows
  // depend on the validator's own trim. A leading character left in place would spoil the scheme,
  // and a trailing one would end up percent-encoded in the path.
  for (const auto& space : unicode_white_space) {
    cases.push_back(accepted(space + address, address));
    cases.push_back(accepted(address + space, address));
    // Mixed runs on both sides show that trimming repeats until no white space is left, rather
    // than removing one character.
    cases.push_back(accepted(space + " " + space + address + space + "\n" + space, address));
  }
  // Not white space: zero-width space, byte-order mark, a lone continuation byte.
  cases.push_back(refused("\xe2\x80\x8b" + address, kNotValid));
  cases.push_back(refused("\xef\xbb\xbf" + address, kNotValid));
  // This byte is the second half of the no-break space "\xc2\xa0". Alone it is not valid UTF-8, so
  // a trim that worked on single bytes would wrongly accept the row.
  cases.push_back(refused("\xa0" + address, kNotValid));
  // The trim is at the ends only; inside the address the parser decides.
  cases.push_back(accepted("https://" + std::string(external_hosts[1]) + "/por\ttal", address));
  // Host processing maps the ideographic space to a plain space, which a host may not contain, so
  // parsing fails.
  cases.push_back(
      refused("https://" + std::string(external_hosts[1]) + "\xe3\x80\x80/portal", kNotValid));
  expect_cases(cases);
}

// On the service host a single address may be opened. The comparison uses the parsed address, so
// spellings that normalise to it pass.
TEST(ValidateExternalUrl, InstallerDownloadExactlyAndNothingElseOnTheService) {
  const std::string installer = installer_download_url();
  const std::string origin = service_origin();
  const std::string host(service_host());
  // Spells the path out once, so a change to the download address shows up here and not only in
  // rows derived from it.
  EXPECT_EQ(installer, origin + "/downloads/Pellora-for-Mac.dmg");
  // An empty "?" or "#" stays in the parsed address and therefore makes it a different one. "%50"
  // stands for "P", but the parser leaves percent-encoding in paths alone, so that row does not
  // match either. The path is also case-sensitive.
  expect_cases({
      accepted_as_is(installer),
      accepted(" " + installer + "\n", installer),
      accepted("HTTPS://" + upper_case(host) + "/downloads/Pellora-for-Mac.dmg", installer),
      accepted(origin + ":443/downloads/Pellora-for-Mac.dmg", installer),
      accepted(origin + "/downloads/./Pellora-for-Mac.dmg", installer),
      accepted(origin + "/downloads/x/../Pellora-for-Mac.dmg", installer),
      refused(installer + "?x=1", kHostRefused),
      refused(installer + "?", kHostRefused),
      refused(installer + "#x", kHostRefused),
      refused(installer + "#", kHostRefused),
      refused(installer + "/", kHostRefused),
      refused(origin + "/downloads/pellora-for-mac.dmg", kHostRefused),
      refused(origin + "/downloads/%50ellora-for-Mac.dmg", kHostRefused),
      refused(origin + "/downloads/Pellora-for-Mac.dmg.zip", kHostRefused),
      refused(origin + "/pricing", kHostRefused),
      refused(origin + "/", kHostRefused),
      refused(origin, kHostRefused),
      refused("http://" + host + "/downloads/Pellora-for-Mac.dmg", kNotHttps),
      refused(origin + ":8443/downloads/Pellora-for-Mac.dmg", kCredentialsOrPort),
      refused("https://user@" + host + "/downloads/Pellora-for-Mac.dmg", kCredentialsOrPort),
      refused("https://" + host + "./downloads/Pellora-for-Mac.dmg", kHostRefused),
      refused("https://elsewhere.example/downloads/Pellora-for-Mac.dmg", kHostRefused),
  });
}

TEST(ValidateExternalUrl, NotAUrl) {
  // Inputs made of white space alone are empty after the trim. Those without a scheme fail because
  // no base address is supplied, even when they start with an accepted host. Port 99999 exceeds
  // the limit of 65535, so it is a parse error and not a refused port.
  expect_cases({
      refused("", kNotValid),
      refused("   ", kNotValid),
      refused("\xe3\x80\x80", kNotValid),
      refused("checkout", kNotValid),
      refused(std::string(external_hosts[0]) + "/p", kNotValid),
      refused("/relative/path", kNotValid),
      refused("//" + std::string(external_hosts[0]) + "/p", kNotValid),
      refused("https://", kNotValid),
      refused("https://exa mple.example/", kNotValid),
      refused("https://[::1/", kNotValid),
      refused("https://" + std::string(external_hosts[0]) + ":99999/", kNotValid),
  });
}

TEST(ValidateExternalUrl, OtherSchemes) {
  const std::string host(external_hosts[0]);
  // The scheme is judged after trimming and parsing, so a leading space or mixed case does not
  // hide "javascript". "https-x" would pass a mere prefix test, and the blob address is refused
  // although it wraps an accepted https address.
  expect_cases({
      refused("mailto:billing@" + host, kNotHttps),
      refused("tel:+15550100", kNotHttps),
      refused("javascript:alert(document.cookie)", kNotHttps),
      refused("JavaScript:alert(1)", kNotHttps),
      refused(" javascript:alert(1)", kNotHttps),
      refused("data:text/html,<script>alert(1)</script>", kNotHttps),
      refused("file:///etc/passwd", kNotHttps),
      refused("file://" + host + "/p", kNotHttps),
      refused("blob:https://" + host + "/0b8f6c4e-8c8a-4a43-9a54-3c2ad1c5f3b1", kNotHttps),
      refused("ftp://" + host + "/p", kNotHttps),
      refused("wss://" + host + "/p", kNotHttps),
      refused("https-x://" + host + "/p", kNotHttps),
      refused(std::string(app_page_scheme()) + "://localhost/index.html", kNotHttps),
  });
}

TEST(ValidateExternalUrl, HostileHostForms) {
  const std::string host(external_hosts[0]);
  const std::string service(service_host());
  const std::size_t dot = host.find('.');
  // Without a dot, `dot + 1` would wrap round to 0 and the "%2E" rows below would be built from
  // the whole host twice.
  ASSERT_NE(dot, std::string::npos);
  // A backslash, "#", "?" or "/" ends the authority, so an accepted host placed after one is not
  // the host of the address. The numeric forms are valid spellings of an IP address: "0x7f.0.0.1"
  // parses as 127.0.0.1. They are therefore refused as hosts and not as invalid addresses.
  std::vector<Case> cases = {
      // User-info tricks: the real host is after the last "@" of the authority.
      refused("https://" + host + "@elsewhere.example/p", kCredentialsOrPort),
      refused("https://elsewhere.example\\@" + host + "/p", kHostRefused),
      refused("https://elsewhere.example#@" + host + "/p", kHostRefused),
      refused("https://elsewhere.example?@" + host + "/p", kHostRefused),
      refused("https://elsewhere.example/" + host, kHostRefused),
      refused("https://" + service + "@" + host + "/p", kCredentialsOrPort),
      refused("https://" + host + "@" + service + "/downloads/Pellora-for-Mac.dmg",
              kCredentialsOrPort),
      // Percent-encoded and mixed-case forms of an accepted host are that host.
      accepted("https://" + host.substr(0, dot) + "%2E" + host.substr(dot + 1) + "/p",
               "https://" + host + "/p"),
      accepted("https://" + host.substr(0, dot) + "%2e" + upper_case(host.substr(dot + 1)) + "/p",
               "https://" + host + "/p"),
      accepted("https://" + host_with_first_byte_percent_encoded(host) + "/p",
               "https://" + host + "/p"),
      accepted("https://" + host.substr(0, 1) + "\t" + host.substr(1) + "/p",
               "https://" + host + "/p"),
      accepted("https://" + host + "\n/p", "https://" + host + "/p"),
      // Numeric hosts.
      refused("https://0x7f.0.0.1/p", kHostRefused),
      refused("https://0x7f000001/p", kHostRefused),
      refused("https://017700000001/p", kHostRefused),
      refused("https://[::ffff:127.0.0.1]/p", kHostRefused),
  };
  // The helper may return nothing, and then no row is added. A Cyrillic letter turns the host into
  // an "xn--" name, so the address parses but matches no accepted host.
  if (const auto look_alike = host_with_cyrillic_look_alike(host)) {
    cases.push_back(refused("https://" + *look_alike + "/p", kHostRefused));
  }
  // The same check for the service host, using the installer's path so that the host is the only
  // difference.
  if (const auto look_alike = host_with_cyrillic_look_alike(service)) {
    cases.push_back(
        refused("https://" + *look_alike + "/downloads/Pellora-for-Mac.dmg", kHostRefused));
  }
  expect_cases(cases);
}

}  // namespace
}  // namespace pellora
