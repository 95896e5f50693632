// Runs the link-click script in a JavaScript engine against a minimal stand-in for the page's
// window and document, and checks which clicks it turns into window.open calls.
#include "policy/link_click_script.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "policy/service_origin.h"
#include "policy/url_policy.h"
#include "unit/url_policy/host_forms.h"

namespace pellora {
namespace {

using nlohmann::json;
using test_support::upper_case;

// The stand-in page: `window` and `document` with just what the script touches. Each case
// builds a fresh window, runs the script in it, dispatches one click and records the outcome.
constexpr const char* kHarness = R"js(
const fs = require("fs");
const vm = require("vm");
const script = fs.readFileSync(process.argv[2], "utf8");
const cases = JSON.parse(fs.readFileSync(process.argv[3], "utf8"));

function element(tag, attributes, parent) {
  return {
    tag, attributes, parent,
    hasAttribute(name) { return Object.prototype.hasOwnProperty.call(this.attributes, name); },
    getAttribute(name) { return this.hasAttribute(name) ? this.attributes[name] : null; },
    closest(selector) {
      if (selector !== "a[href], area[href]") throw new Error("unexpected selector " + selector);
      for (let at = this; at; at = at.parent) {
        if ((at.tag === "a" || at.tag === "area") && at.hasAttribute("href")) return at;
      }
      return null;
    },
  };
}

const results = cases.map((c) => {
  const listeners = [];
  const opened = [];
  const window = {
    addEventListener(type, listener, options) { listeners.push({ type, listener, options }); },
    open(url, target, features) { opened.push([url, target, features]); return null; },
  };
  window.self = window;
  window.top = c.in_frame ? {} : window;
  const document = { baseURI: c.base };
  vm.runInNewContext(script, { window, document, URL });

  let prevented = false;
  if (listeners.length === 1) {
    const body = element("body", {}, null);
    const attributes = {};
    if (c.href !== null) attributes.href = c.href;
    if (c.download) attributes.download = "";
    const link = element(c.tag, attributes, body);
    let target = c.click_child ? element("span", {}, link) : link;
    if (c.target_is_text) target = { nodeType: 3, parent: link };
    const event = {
      type: "click", target, button: c.button, defaultPrevented: c.default_prevented,
      preventDefault() { prevented = true; },
    };
    listeners[0].listener(event);
  }
  return {
    listeners: listeners.map((l) => ({ type: l.type, capture: l.options === true ||
      (typeof l.options === "object" && l.options !== null && l.options.capture === true) })),
    opened, prevented,
  };
});
process.stdout.write(JSON.stringify(results));
)js";

// One click case. The defaults describe a plain primary-button click on an a element in the top
// window, so a case states just what differs. The cases are filled by position, so name, href,
// expected_open and tag must keep this order; the area case passes its tag as the fourth value.
struct Click {
  std::string name;
  std::string href;
  std::string expected_open;  // empty: the click is left to the web view
  std::string tag = "a";
  int button = 0;
  bool download = false;
  bool default_prevented = false;
  // The event target becomes a span inside the link, so the script has to find the link through
  // closest().
  bool click_child = false;
  // The event target becomes a bare object with nodeType 3 and no closest method. It replaces the
  // span when click_child is set too.
  bool target_is_text = false;
  // Makes window.top a different object from window.self.
  bool in_frame = false;
  // Sent as JSON null, for which the harness creates the link without the attribute. An empty href
  // would still be an attribute that closest() matches.
  bool no_href = false;
};

// Gives each test a scratch directory and run(), which hands the script, the harness and the cases
// to node as files and reads the outcomes back from its standard output as JSON.
class LinkClickScript : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running. TearDown still runs, with directory_
    // empty, and then finds nothing to remove.
    if (std::system("node --version >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "node is not installed; the link-click script is not run here";
    }
    // The process id keeps test processes running side by side apart. Tests within one process
    // reuse the same name, which works because TearDown removes the directory between them.
    directory_ = std::filesystem::temp_directory_path() /
                 ("link_click_script_test." + std::to_string(::getpid()));
    std::filesystem::create_directories(directory_);
  }
  void TearDown() override {
    // The error-code overload does not throw, so a failed clean-up does not fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }

  // Runs every click in its own fresh page; one result object per click.
  json run(const std::vector<Click>& clicks, const std::string& base) {
    json cases = json::array();
    for (const auto& c : clicks) {
      // The keys must match the names the harness reads from c; one that is missing there would
      // read as undefined instead of raising an error. The name and expected_open stay on this
      // side, since the comparison is made in C++.
      cases.push_back({{"href", c.no_href ? json(nullptr) : json(c.href)},
                       {"tag", c.tag},
                       {"button", c.button},
                       {"download", c.download},
                       {"default_prevented", c.default_prevented},
                       {"click_child", c.click_child},
                       {"target_is_text", c.target_is_text},
                       {"in_frame", c.in_frame},
                       {"base", base}});
    }
    write("script.js", link_click_script());
    write("harness.js", kHarness);
    write("cases.json", cases.dump());
    // Node puts its own path and the harness in argv[0] and argv[1], so the script has to come
    // first after the harness (argv[2]) and the cases second (argv[3]).
    const std::string command = "node " + (directory_ / "harness.js").string() + " " +
                                (directory_ / "script.js").string() + " " +
                                (directory_ / "cases.json").string();
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
      std::array<char, 4096> buffer{};
      std::size_t read = 0;
      // Reads until fread returns 0, so results longer than the buffer arrive whole and the pipe
      // is drained before pclose waits for node to exit.
      while ((read = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        output.append(buffer.data(), read);
      }
      // An uncaught throw in the harness, such as closest() being asked for an unexpected
      // selector, gives a non-zero exit status. The check does not stop the function; json::parse
      // then throws on empty output, which also fails the test.
      EXPECT_EQ(::pclose(pipe), 0) << "the script or the harness failed";
    }
    // The harness maps over the cases in order, so result i belongs to click i.
    return json::parse(output);
  }

 private:
  void write(const std::string& name, const std::string& text) {
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before node starts.
    std::ofstream(directory_ / name) << text;
  }
  std::filesystem::path directory_;
};

// The page sits on the service, and the base supplies what a relative link lacks: "/links?tab=qr"
// gets the service origin and stays, while "//elsewhere.example/x" gets only https and is foreign.
// Addresses that merely contain the service host, as user info or as a subdomain prefix, must be
// opened outside.
TEST_F(LinkClickScript, OpensForeignWebAddressesAndLeavesTheRestToTheWebView) {
  const std::string origin = service_origin();
  const std::string host(service_host());
  const std::string scheme(app_page_scheme());
  const std::vector<Click> clicks = {
      {"route on the service", origin + "/pricing", ""},
      {"other service page", origin + "/blog", ""},
      {"service page, upper-case host", "https://" + upper_case(host) + "/pricing", ""},
      {"relative in-app path", "/links?tab=qr", ""},
      {"built-in page", scheme + "://localhost/index.html", ""},
      {"mail link", "mailto:someone@elsewhere.example", ""},
      {"phone link", "tel:+15550100", ""},
      {"script address", "javascript:void(0)", ""},
      {"unparsable address", "https://[", ""},
      {"foreign https", "https://elsewhere.example/x?y#z", "https://elsewhere.example/x?y#z"},
      {"foreign https, upper case", "HTTPS://ELSEWHERE.EXAMPLE", "https://elsewhere.example/"},
      {"protocol-relative foreign", "//elsewhere.example/x", "https://elsewhere.example/x"},
      {"http on the service host", "http://" + host + "/pricing", "http://" + host + "/pricing"},
      {"http elsewhere", "http://elsewhere.example/", "http://elsewhere.example/"},
      {"user-info trick", "https://" + host + "@elsewhere.example/",
       "https://" + host + "@elsewhere.example/"},
      {"service host as a subdomain", "https://" + host + ".elsewhere.example/",
       "https://" + host + ".elsewhere.example/"},
      {"area element", "https://elsewhere.example/map", "https://elsewhere.example/map", "area"},
  };
  const json results = run(clicks, origin + "/dashboard");
  ASSERT_EQ(results.size(), clicks.size());
  for (std::size_t i = 0; i < clicks.size(); ++i) {
    SCOPED_TRACE(clicks[i].name);
    const json& r = results[i];
    // The harness dispatches the click only when exactly one listener was registered. Without this
    // check a script that registers none would pass every case that expects no window.
    ASSERT_EQ(r["listeners"].size(), 1u);
    EXPECT_EQ(r["listeners"][0]["type"], "click");
    // In the bubbling phase the page's own handlers on its elements run first, so their
    // preventDefault() is already visible to the script.
    EXPECT_FALSE(r["listeners"][0]["capture"]) << "must listen in the bubbling phase";
    if (clicks[i].expected_open.empty()) {
      EXPECT_TRUE(r["opened"].empty()) << r["opened"].dump();
      EXPECT_FALSE(r["prevented"]);
    } else {
      ASSERT_EQ(r["opened"].size(), 1u);
      // The full argument list is compared, so a lost "noopener" fails too. The default action
      // must be prevented as well, or the web view would follow the link besides opening it
      // outside.
      EXPECT_EQ(r["opened"][0], json::array({clicks[i].expected_open, "_blank", "noopener"}));
      EXPECT_TRUE(r["prevented"]);
    }
  }
}

TEST_F(LinkClickScript, LeavesAloneWhatIsNotAPlainPrimaryClickOnALink) {
  const std::string foreign = "https://elsewhere.example/x";
  // Six copies of a foreign link, a click the script would normally open. Each then gets one
  // change, so that change alone accounts for its being left alone.
  std::vector<Click> clicks(6, Click{"", foreign, ""});
  clicks[0].name = "download attribute";
  clicks[0].download = true;
  clicks[1].name = "middle button";
  clicks[1].button = 1;
  clicks[2].name = "already handled by the page";
  clicks[2].default_prevented = true;
  clicks[3].name = "target without element lookup";
  clicks[3].target_is_text = true;
  clicks[4].name = "link without href";
  clicks[4].no_href = true;
  clicks[5].name = "right button";
  clicks[5].button = 2;
  // The counter-example: the target is again not the link itself, but it has closest(), so the
  // link is found and opened.
  Click child{"click on a child of the link", foreign, foreign};
  child.click_child = true;
  clicks.push_back(child);

  const json results = run(clicks, service_origin() + "/dashboard");
  ASSERT_EQ(results.size(), clicks.size());
  for (std::size_t i = 0; i < clicks.size(); ++i) {
    SCOPED_TRACE(clicks[i].name);
    EXPECT_EQ(results[i]["opened"].size(), clicks[i].expected_open.empty() ? 0u : 1u);
    EXPECT_EQ(results[i]["prevented"], !clicks[i].expected_open.empty());
  }
}

TEST_F(LinkClickScript, DoesNothingInsideAFrame) {
  Click in_frame{"inside a frame", "https://elsewhere.example/x", ""};
  in_frame.in_frame = true;
  const json results = run({in_frame}, service_origin() + "/dashboard");
  ASSERT_EQ(results.size(), 1u);
  // The listener list is checked rather than the opened windows, because an empty opened list
  // could not tell a listener that ignores the click from no listener.
  EXPECT_TRUE(results[0]["listeners"].empty());
}

// The harness passes the base as document.baseURI and gives the script no location object, so the
// resolved address shows that the script uses the document's base.
TEST_F(LinkClickScript, ResolvesAgainstThePagesBaseAddress) {
  // A relative link on a foreign base resolves to the foreign site and is opened outside.
  const json results = run({{"relative on a foreign base", "/x", "https://elsewhere.example/x"}},
                           "https://elsewhere.example/page");
  ASSERT_EQ(results.size(), 1u);
  ASSERT_EQ(results[0]["opened"].size(), 1u);
  EXPECT_EQ(results[0]["opened"][0][0], "https://elsewhere.example/x");
}

}  // namespace
}  // namespace pellora
