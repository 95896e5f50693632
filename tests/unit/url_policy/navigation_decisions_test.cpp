/*
 * Checks the functions that decide what the window does with a navigation, a new-window request, a
 * started or finished page load and a completed download. The address decisions are tables of text
 * and expected outcome: each address goes through parse() and the resulting URL is handed to the
 * function under test. Service addresses are built from service_origin(), service_host() and
 * app_page_scheme(), so the rows follow the service's host and scheme. The remaining tests compare
 * exact strings or paths.
 */
#include "policy/navigation_decisions.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "policy/service_origin.h"
#include "policy/url_policy.h"

namespace pellora {
namespace {

using F = shell::FrameKind;
// The outcomes the navigation table uses. None of them both allows a navigation and opens it
// outside, which would show the same page twice.
constexpr NavigationDecision kAllow{.allow = true};
constexpr NavigationDecision kRefuse{.allow = false};
constexpr NavigationDecision kOpenAndRefuse{.allow = false, .open_externally = true};

// Turns a table's address into a URL. A bad address is reported with ADD_FAILURE, which works in a
// function that returns a value where ASSERT does not; about:blank then stands in so that the
// remaining rows still run.
shell::Url parse(const std::string& text) {
  auto url = shell::Url::parse(text);
  if (!url.ok()) {
    ADD_FAILURE() << "does not parse: " << text;
    return shell::Url::parse("about:blank").value();
  }
  return std::move(url).value();
}

// The decision for each frame kind the shell may report: a frame it cannot tell decides as a
// frame inside the page, never as the top-level one.
struct NavigationCase {
  std::string address;
  NavigationDecision unknown;
  NavigationDecision sub_frame;
  NavigationDecision main_frame;
};

// The frame matters just for web addresses: origin + "/blog" loads inside a frame but goes to the
// browser at top level. A mail link is opened outside from every frame, while a phone link is
// refused here even though decide_new_window sends it outside. The port does not affect the
// outcome, but a trailing dot makes another host.
TEST(DecideNavigation, BySchemeAndFrame) {
  const std::string origin = service_origin();
  const std::string host(service_host());
  const std::string scheme(app_page_scheme());
  const std::vector<NavigationCase> cases = {
      {"blob:" + origin + "/6b3a1f0e-0000-4000-8000-000000000000", kAllow, kAllow, kAllow},
      {"data:text/html,hello", kAllow, kAllow, kAllow},
      {scheme + "://localhost/index.html", kAllow, kAllow, kAllow},
      {"about:blank", kAllow, kAllow, kAllow},
      {"about:srcdoc", kAllow, kAllow, kAllow},
      {"mailto:someone@elsewhere.example", kOpenAndRefuse, kOpenAndRefuse, kOpenAndRefuse},
      {origin + "/dashboard", kAllow, kAllow, kAllow},
      {origin + "/", kAllow, kAllow, kAllow},
      {origin + ":8443/links", kAllow, kAllow, kAllow},
      // A service page outside the route table, and foreign sites: only a top-level
      // navigation goes to the browser.
      {origin + "/blog", kAllow, kAllow, kOpenAndRefuse},
      {"https://elsewhere.example/", kAllow, kAllow, kOpenAndRefuse},
      {"https://" + host + "@elsewhere.example/dashboard", kAllow, kAllow, kOpenAndRefuse},
      {"https://" + host + "./dashboard", kAllow, kAllow, kOpenAndRefuse},
      // Plain http: a top-level one is refused without opening anything, even on the service.
      {"http://" + host + "/dashboard", kAllow, kAllow, kRefuse},
      {"http://elsewhere.example/", kAllow, kAllow, kRefuse},
      // Everything else is refused whatever the frame.
      {"tel:+15550100", kRefuse, kRefuse, kRefuse},
      {"javascript:alert(1)", kRefuse, kRefuse, kRefuse},
      {"file:///etc/passwd", kRefuse, kRefuse, kRefuse},
      {"ftp://elsewhere.example/", kRefuse, kRefuse, kRefuse},
      {"ws://" + host + "/", kRefuse, kRefuse, kRefuse},
      {"wss://" + host + "/", kRefuse, kRefuse, kRefuse},
      {"sms:+15550100", kRefuse, kRefuse, kRefuse},
      {"x-unknown:thing", kRefuse, kRefuse, kRefuse},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const shell::Url url = parse(c.address);
    EXPECT_EQ(decide_navigation(url, F::Unknown), c.unknown) << "unknown frame";
    EXPECT_EQ(decide_navigation(url, F::SubFrame), c.sub_frame) << "sub-frame";
    EXPECT_EQ(decide_navigation(url, F::MainFrame), c.main_frame) << "main frame";
    // This checks the table rather than the function: a new row that gives the two kinds different
    // outcomes fails here.
    EXPECT_EQ(c.unknown, c.sub_frame) << "an unknown frame is a sub-frame";
  }
}

// The outcomes differ from those of a navigation to the same address. Plain http is opened outside
// here but refused as a top-level navigation, and data:, blob: and about:blank addresses, which
// may be navigated to, do nothing as new windows.
TEST(DecideNewWindow, InAppLoadsHereWebAndPhoneGoOutsideOthersNothing) {
  const std::string origin = service_origin();
  const std::string host(service_host());
  const std::vector<std::pair<std::string, NewWindowAction>> cases = {
      {origin + "/pricing", NewWindowAction::load_in_same_window},
      {origin + "/2025-promo", NewWindowAction::load_in_same_window},
      {std::string(app_page_scheme()) + "://localhost/index.html",
       NewWindowAction::load_in_same_window},
      {origin + "/blog", NewWindowAction::open_externally},
      {"https://elsewhere.example/x", NewWindowAction::open_externally},
      {"http://" + host + "/pricing", NewWindowAction::open_externally},
      {"http://elsewhere.example/", NewWindowAction::open_externally},
      {"mailto:someone@elsewhere.example", NewWindowAction::open_externally},
      {"tel:+15550100", NewWindowAction::open_externally},
      {"javascript:alert(1)", NewWindowAction::nothing},
      {"data:text/html,x", NewWindowAction::nothing},
      {"blob:" + origin + "/6b3a1f0e-0000-4000-8000-000000000000", NewWindowAction::nothing},
      {"file:///etc/passwd", NewWindowAction::nothing},
      {"about:blank", NewWindowAction::nothing},
      {"sms:+15550100", NewWindowAction::nothing},
  };
  for (const auto& [address, expected] : cases) {
    SCOPED_TRACE(address);
    EXPECT_EQ(decide_new_window(parse(address)), expected);
  }
}

TEST(DecidePageLoad, ForeignTopLevelPagesAreSentOutAndTheWindowReturns) {
  const std::string origin = service_origin();
  const std::string host(service_host());
  struct Case {
    std::string address;
    // What the Started event must cause. Finished has no column because it must cause nothing in
    // every row.
    PageLoadActions started;
  };
  constexpr PageLoadActions kNothing{};
  // A foreign https page is handed to the browser and the window goes back. With kReturnOnly, used
  // for plain http, the window goes back and the page is not handed on.
  constexpr PageLoadActions kOpenAndReturn{.open_externally = true, .return_to_service = true};
  constexpr PageLoadActions kReturnOnly{.open_externally = false, .return_to_service = true};
  const std::vector<Case> cases = {
      {origin + "/dashboard", kNothing},
      {std::string(app_page_scheme()) + "://localhost/index.html", kNothing},
      {"https://elsewhere.example/", kOpenAndReturn},
      {origin + "/blog", kOpenAndReturn},
      {"http://elsewhere.example/", kReturnOnly},
      {"http://" + host + "/dashboard", kReturnOnly},
      {"about:blank", kNothing},
      {"data:text/html,x", kNothing},
      {"blob:" + origin + "/6b3a1f0e-0000-4000-8000-000000000000", kNothing},
      {"file:///etc/passwd", kNothing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const shell::Url url = parse(c.address);
    EXPECT_EQ(decide_page_load(url, shell::PageLoadKind::Started), c.started);
    // One load reports both events, so acting on the second as well would open the page in the
    // browser twice and send the window back twice.
    EXPECT_EQ(decide_page_load(url, shell::PageLoadKind::Finished), kNothing);
  }
}

// A history longer than one entry is taken to have a page to go back to. Otherwise
// location.replace loads the service home in place of the current entry, so the foreign page does
// not remain in the history.
TEST(PageLoadGuardScript, GoesBackOrToTheServiceHome) {
  EXPECT_EQ(page_load_guard_script(),
            "history.length > 1 ? history.back() : location.replace('" + service_origin() + "')");
}

// The first argument is whether the download succeeded. The two paths differ, "report (1).pdf"
// against "report.pdf", so each expectation shows which one was chosen. A failed download yields
// nothing even when both are known.
TEST(DownloadPathToReveal, ReportedPathFirstThenRecordedOnlyOnSuccess) {
  const std::optional<std::string> none;
  const std::optional<std::string> reported = "/home/u/Downloads/report (1).pdf";
  const std::optional<std::string> recorded = "/home/u/Downloads/report.pdf";
  EXPECT_EQ(download_path_to_reveal(true, reported, recorded), reported);
  EXPECT_EQ(download_path_to_reveal(true, none, recorded), recorded);
  EXPECT_EQ(download_path_to_reveal(true, reported, none), reported);
  EXPECT_EQ(download_path_to_reveal(true, none, none), none);
  EXPECT_EQ(download_path_to_reveal(false, reported, recorded), none);
  EXPECT_EQ(download_path_to_reveal(false, none, recorded), none);
}

// Pins the whole line, with the address and the error text both passed through unchanged.
TEST(OpenFailureLine, NamesTheAddressAndTheError) {
  EXPECT_EQ(open_failure_line("mailto:a@b.example", "no handler for mailto"),
            "could not open mailto:a@b.example: no handler for mailto");
}

}  // namespace
}  // namespace pellora
