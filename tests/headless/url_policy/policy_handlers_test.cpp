/*
 * Drives the window handlers of a headless application with navigation, new-window, page-load and
 * download events, and calls the open-external command directly. The base fixture opens the window
 * "main" and brings it past the first page load, so that decisions depend on the frame. Tests then
 * read what the application recorded: addresses given to the opener, scripts run, files revealed
 * and the window's address. The opener's list grows during a test, so checks usually count it
 * before an event and look only at what came after. The download fixture adds real files, because
 * a reveal depends on what is on disk.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "commands/open_external_command.h"
#include "headless/url_policy/policy_app.h"
#include "policy/external_url.h"
#include "policy/navigation_decisions.h"
#include "windows/app_state.h"
#include "windows/navigation_handlers.h"

namespace pellora {
namespace {

using namespace test_support;
namespace fs = std::filesystem;

// Holds one application per test. A fatal failure in SetUp keeps the test body from running, so
// bodies use app_ without checking it.
class PolicyHandlers : public ::testing::Test {
 protected:
  // The order matters: the window must exist before page-load events can reach its handlers, and
  // the hook must be in place before a test navigates. Before that, a main-frame jump to a foreign
  // https page would be allowed as if it came from a sub-frame.
  void SetUp() override {
    app_ = launch_policy_app();
    ASSERT_TRUE(app_);
    open_service_window(*app_, "main", origin_ + "/dashboard");
    // The first page-load event of a service window installs the navigation hook.
    app_->page_load("main", shell::PageLoadKind::Started, origin_ + "/dashboard");
    app_->page_load("main", shell::PageLoadKind::Finished, origin_ + "/dashboard");
    ASSERT_TRUE(navigation_hook_installed(app_->handle()));
    // Drops what the setup itself caused in "main", so that ran_guard_script sees only scripts a
    // test brings about.
    app_->clear_records("main");
  }

  // Looks for the guard's exact text among the scripts recorded for "main" since the last
  // clear_records. One run is enough, so rows that reuse the window must clear the records first.
  [[nodiscard]] bool ran_guard_script() const {
    const auto scripts = app_->scripts("main");
    return std::find(scripts.begin(), scripts.end(), page_load_guard_script()) != scripts.end();
  }

  // Returns a copy of the shared state's map from download URL to destination path, so a later
  // event does not change a result already taken.
  std::map<std::string, std::string> pending_downloads() const {
    return shared_app_state(app_->handle())->pending_downloads.get();
  }

  const std::string origin_ = service_origin();
  std::unique_ptr<shell::headless::HeadlessApp> app_;
};

// Each table row runs three times, and expect_navigation counts the opener's list anew each time.
// The service's own "/blog", for example, is refused and opened for the main frame, then allowed
// with nothing opened for the other two.
TEST_F(PolicyHandlers, NavigationBySchemeAndFrame) {
  for (const auto& row : navigation_table()) {
    SCOPED_TRACE(row.address);
    expect_navigation(*app_, "main", row.address, shell::FrameKind::MainFrame, row.main_frame);
    expect_navigation(*app_, "main", row.address, shell::FrameKind::SubFrame, row.sub_frame);
    // A decision whose frame the engine cannot tell counts as a sub-frame one.
    expect_navigation(*app_, "main", row.address, shell::FrameKind::Unknown, row.sub_frame);
  }
  // Addresses the engine hands over that do not parse are refused, and nothing opens.
  expect_navigation(*app_, "main", "https://[broken", shell::FrameKind::MainFrame, kRefuse);
}

TEST_F(PolicyHandlers, ARefusedTopLevelPageNeverLoadsOrOpensTwice) {
  const std::string foreign = "https://elsewhere.example/article";
  // The count is taken once and kept for both navigations. The second comparison therefore covers
  // both: still exactly one opened address after the frame has loaded the same page.
  const std::size_t before = app_->opened_urls().size();
  EXPECT_FALSE(app_->navigate("main", foreign, shell::FrameKind::MainFrame));
  EXPECT_EQ(opened_since(*app_, before), std::vector<std::string>{foreign});
  // The same page in a frame loads and opens nothing.
  EXPECT_TRUE(app_->navigate("main", foreign, shell::FrameKind::SubFrame));
  EXPECT_EQ(opened_since(*app_, before), std::vector<std::string>{foreign});
}

// A request for a new window ends in one of three ways: the address loads in "main", goes to the
// opener, or is dropped. None of them may create a second window.
TEST_F(PolicyHandlers, NewWindowRequests) {
  const std::string host(service_host());
  struct Row {
    std::string address;
    bool loads_here;
    bool opened;
  };
  // The rules differ from those for navigation. A plain http page goes to the opener here, while a
  // main-frame navigation to it is refused with nothing opened; a data address is dropped here but
  // allowed as a navigation.
  const std::vector<Row> rows = {
      {origin_ + "/pricing", true, false},
      {origin_ + "/2025-promo/x", true, false},
      {origin_ + "/blog", false, true},
      {"https://elsewhere.example/x", false, true},
      {"http://" + host + "/pricing", false, true},
      {"http://elsewhere.example/", false, true},
      {"mailto:someone@elsewhere.example", false, true},
      {"tel:+15550100", false, true},  // although a tel navigation is refused
      {"javascript:alert(1)", false, false},
      {"data:text/html,x", false, false},
      {"file:///etc/passwd", false, false},
      {"sms:+15550100", false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.address);
    // Read anew for each row, because earlier rows move the window. After the second row "main"
    // shows "/2025-promo/x", and the "/blog" row must leave it there.
    const std::string url_before = app_->window("main").url;
    const std::size_t before = app_->opened_urls().size();
    app_->request_new_window("main", row.address);
    EXPECT_EQ(app_->window_labels(), std::vector<std::string>{"main"}) << "no second window";
    const auto opened = opened_since(*app_, before);
    EXPECT_EQ(opened.size(), row.opened ? 1u : 0u);
    // The size check above does not stop the test, so this guards the index when nothing was
    // opened.
    if (row.opened && !opened.empty()) {
      EXPECT_EQ(opened[0], shell::Url::parse(row.address)->href());
    }
    if (row.loads_here) {
      EXPECT_EQ(app_->window("main").url, row.address);
    } else {
      EXPECT_EQ(app_->window("main").url, url_before);
    }
  }
  // tel in the same window: refused, nothing opens.
  expect_navigation(*app_, "main", "tel:+15550100", shell::FrameKind::MainFrame, kRefuse);
}

// Only the start of a load is acted on: the same foreign https address is opened and sent back on
// Started, and ignored on Finished. Foreign http pages are sent back without being opened, and
// "about:blank" and data pages are left alone.
TEST_F(PolicyHandlers, PageLoadGuardSendsForeignPagesBack) {
  const std::string host(service_host());
  struct Row {
    std::string address;
    shell::PageLoadKind kind;
    bool opened;
    bool sent_back;
  };
  const std::vector<Row> rows = {
      {"https://elsewhere.example/x", shell::PageLoadKind::Started, true, true},
      {origin_ + "/blog", shell::PageLoadKind::Started, true, true},
      {"http://elsewhere.example/x", shell::PageLoadKind::Started, false, true},
      {"http://" + host + "/links", shell::PageLoadKind::Started, false, true},
      {"https://elsewhere.example/x", shell::PageLoadKind::Finished, false, false},
      {origin_ + "/links", shell::PageLoadKind::Started, false, false},
      {"about:blank", shell::PageLoadKind::Started, false, false},
      {"data:text/html,x", shell::PageLoadKind::Started, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.address);
    app_->clear_records("main");
    const std::size_t before = app_->opened_urls().size();
    app_->page_load("main", row.kind, row.address);
    EXPECT_EQ(opened_since(*app_, before).size(), row.opened ? 1u : 0u);
    EXPECT_EQ(ran_guard_script(), row.sent_back);
  }
}

// A failing opener does not change the decision: the mail address is still refused. The failure
// shows only as this line, compared in full with its closing newline.
TEST_F(PolicyHandlers, OpenerFailureIsOneLineOnStandardError) {
  app_->fail_operation("open_url", "no application handles this address", 1);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(
      app_->navigate("main", "mailto:someone@elsewhere.example", shell::FrameKind::MainFrame));
  const std::string written = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(written,
            "could not open mailto:someone@elsewhere.example: no application handles this "
            "address\n");
}

// Files in a folder of their own, removed after the test.
class Downloads : public PolicyHandlers {
 protected:
  void SetUp() override {
    PolicyHandlers::SetUp();
    // The process id in the name keeps test processes running at the same time out of each other's
    // folder.
    folder_ = fs::temp_directory_path() / ("policy_downloads." + std::to_string(::getpid()));
    fs::create_directories(folder_);
    // Reveals report resolved paths, so the folder is resolved too; otherwise a symbolic link in
    // the temporary path would make the expected strings differ. It must exist by now, since
    // canonical fails on a missing path.
    folder_ = fs::canonical(folder_);
  }
  void TearDown() override {
    // With an error code, remove_all reports a file system failure here instead of throwing out of
    // TearDown.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  // Creates a real file, since a missing one is not revealed. The temporary stream closes at the
  // end of its statement, so the data is written before the path is returned.
  std::string file(const std::string& name) {
    const fs::path path = folder_ / name;
    std::ofstream(path) << "data";
    return path.string();
  }
  // Returns the handler's answer, and checks that the event comes back with the destination it was
  // sent with.
  bool requested(const std::string& url, const std::string& destination) {
    shell::DownloadEvent event;
    event.kind = shell::DownloadEvent::Kind::Requested;
    event.url = url;
    event.destination = destination;
    const bool allowed = app_->download("main", event);
    EXPECT_EQ(event.destination, destination) << "the destination is not changed";
    return allowed;
  }
  // An empty `saved` stands for a finish event without a path, which makes the handler fall back
  // on the destination recorded at the request.
  bool finished(const std::string& url, std::optional<std::string> saved, bool success) {
    shell::DownloadEvent event;
    event.kind = shell::DownloadEvent::Kind::Finished;
    event.url = url;
    event.saved_path = std::move(saved);
    event.success = success;
    return app_->download("main", event);
  }
  fs::path folder_;
};

TEST_F(Downloads, TwoDownloadsOfOneUrlKeepOneEntry) {
  const std::string url = origin_ + "/qr/export.png";
  const std::string first = file("export.png");
  const std::string second = file("export (1).png");
  EXPECT_TRUE(requested(url, first));
  EXPECT_TRUE(requested(url, second));
  // The URL is the key, so the second request replaced the first one's destination.
  EXPECT_EQ(pending_downloads(), (std::map<std::string, std::string>{{url, second}}));

  // The first to finish takes the entry and, reporting no path, reveals the recorded one.
  EXPECT_TRUE(finished(url, std::nullopt, true));
  EXPECT_TRUE(pending_downloads().empty());
  EXPECT_EQ(app_->revealed_files(), std::vector<std::string>{second});
  // The second finds none and reveals only the path its own event reports.
  EXPECT_TRUE(finished(url, first, true));
  EXPECT_EQ(app_->revealed_files(), (std::vector<std::string>{second, first}));
  // A third report without a path has nothing to reveal.
  EXPECT_TRUE(finished(url, std::nullopt, true));
  EXPECT_EQ(app_->revealed_files().size(), 2u);
}

// The file exists and the event names it, so the failure flag alone is what prevents the reveal.
TEST_F(Downloads, AFailedDownloadOnlyForgetsItsEntry) {
  const std::string url = origin_ + "/links/export.csv";
  const std::string destination = file("export.csv");
  EXPECT_TRUE(requested(url, destination));
  EXPECT_TRUE(finished(url, destination, false));
  EXPECT_TRUE(pending_downloads().empty());
  EXPECT_TRUE(app_->revealed_files().empty());
}

// The recorded path is the link, but the reveal names the file it points to.
TEST_F(Downloads, RevealsTheResolvedFileAndNothingWhenItIsMissing) {
  const std::string target = file("report.pdf");
  const fs::path link = folder_ / "link-to-report.pdf";
  fs::create_symlink(target, link);
  EXPECT_TRUE(requested("https://elsewhere.example/report.pdf", link.string()));
  EXPECT_TRUE(finished("https://elsewhere.example/report.pdf", std::nullopt, true));
  EXPECT_EQ(app_->revealed_files(), std::vector<std::string>{target});

  // This path is never created, so there is nothing to resolve. The finish event is still answered
  // with true.
  const std::string missing = (folder_ / "gone.pdf").string();
  EXPECT_TRUE(requested("https://elsewhere.example/gone.pdf", missing));
  EXPECT_TRUE(finished("https://elsewhere.example/gone.pdf", std::nullopt, true));
  EXPECT_EQ(app_->revealed_files().size(), 1u) << "a missing file is not revealed";

  // Other downloads' entries are untouched by one that finishes.
  EXPECT_TRUE(requested("https://elsewhere.example/a", target));
  EXPECT_TRUE(requested("https://elsewhere.example/b", target));
  // Finishing as failed removes the entry for "a" without adding a reveal. Both entries share one
  // destination, which shows that removal goes by URL and not by path.
  EXPECT_TRUE(finished("https://elsewhere.example/a", std::nullopt, false));
  EXPECT_EQ(pending_downloads(),
            (std::map<std::string, std::string>{{"https://elsewhere.example/b", target}}));
}

TEST_F(PolicyHandlers, OpenExternalCommand) {
  // The expected normal form. The text passed in below differs by outer white space, an upper-case
  // scheme and a "./" segment, all of which must be gone when it is opened.
  const std::string checkout = "https://" + std::string(external_hosts[0]) + "/c/pay/session";
  // The normal form is opened, not the page's text.
  const auto accepted = mac_open_external(
      app_->handle(), "  HTTPS://" + std::string(external_hosts[0]) + "/c/./pay/session\n");
  ASSERT_TRUE(accepted.ok()) << accepted.error().text;
  EXPECT_TRUE(accepted->is_null());
  EXPECT_EQ(app_->opened_urls(), std::vector<std::string>{checkout});

  // Even the service's own origin is refused here: being https is not enough, the host must be an
  // accepted one.
  const auto refused = mac_open_external(app_->handle(), origin_ + "/pricing");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text, "this host cannot be opened from the app");
  const auto not_https = mac_open_external(app_->handle(), "mailto:a@elsewhere.example");
  ASSERT_FALSE(not_https.ok());
  EXPECT_EQ(not_https.error().text, "only https URLs can be opened");
  EXPECT_EQ(app_->opened_urls().size(), 1u) << "a refused address opens nothing";

  app_->fail_operation("open_url", "no browser is set up", 1);
  ::testing::internal::CaptureStderr();
  // The address passes the checks and the opener then fails. Unlike the navigation handler, the
  // command returns the opener's text to its caller and writes nothing to standard error.
  const auto failed = mac_open_external(app_->handle(), installer_download_url());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "the reply carries the failure";
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text, "no browser is set up");
}

}  // namespace
}  // namespace pellora
