// Runs the web-platform-tests URL parsing data: every case must parse to the listed components,
// or fail where the data says it fails.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/url.h"

namespace {

using shell::Url;

const std::filesystem::path kDataFile =
    std::filesystem::path(PELLORA_CONFORMANCE_DIR) / "urltestdata.json";

// Bases of the two kinds a failing case may name as the kind it would parse against.
const std::vector<std::string> kHierarchicalBases = {"http://example.org/foo/bar",
                                                     "https://example.org/foo/bar",
                                                     "sc://host/dir/file", "file:///C:/dir/"};
const std::vector<std::string> kAllBases = {"http://example.org/foo/bar", "sc://host/dir/file",
                                            "file:///C:/dir/", "about:blank", "data:text/plain,x"};

std::string describe(const nlohmann::json& entry) {
  return "input=" + entry.at("input").dump() +
         " base=" + entry.value("base", nlohmann::json()).dump();
}

// Checks one case, reporting each mismatch; true when it passes.
bool check_case(const nlohmann::json& entry) {
  const std::string input = entry.at("input").get<std::string>();
  const bool must_fail = entry.value("failure", false);
  const std::string context = describe(entry);

  std::optional<Url> base;
  if (entry.contains("base") && !entry.at("base").is_null()) {
    auto parsed_base = Url::parse(entry.at("base").get<std::string>());
    if (!parsed_base) {
      // A base that fails makes the whole case fail.
      if (!must_fail) {
        ADD_FAILURE() << context << ": the base failed to parse";
      }
      return must_fail;
    }
    base = std::move(*parsed_base);
  }
  auto url = Url::parse(input, base ? &*base : nullptr);

  if (must_fail) {
    bool ok = true;
    if (url) {
      ADD_FAILURE() << context << ": parsed as " << url->href() << " but must fail";
      ok = false;
    }
    // "relativeTo" marks inputs that fail only for want of a base: "any-base" inputs parse
    // against every base, "non-opaque-path-base" ones against some base with a hierarchical
    // path.
    const std::string relative_to = entry.value("relativeTo", std::string());
    if (relative_to == "any-base") {
      for (const auto& other_base : kAllBases) {
        if (!Url::parse(input, other_base)) {
          ADD_FAILURE() << context << ": fails against the base " << other_base;
          ok = false;
        }
      }
    } else if (relative_to == "non-opaque-path-base") {
      bool parses_somewhere = false;
      for (const auto& other_base : kHierarchicalBases) {
        parses_somewhere = parses_somewhere || Url::parse(input, other_base).ok();
      }
      if (!parses_somewhere) {
        ADD_FAILURE() << context << ": fails against every hierarchical base";
        ok = false;
      }
    } else if (!relative_to.empty()) {
      ADD_FAILURE() << context << ": unknown relativeTo \"" << relative_to << "\"";
      ok = false;
    }
    return ok;
  }

  if (!url) {
    ADD_FAILURE() << context << ": failed to parse (" << url.error().text << ")";
    return false;
  }
  bool ok = true;
  auto expect = [&](const char* key, const std::string& actual) {
    if (!entry.contains(key)) {
      return;
    }
    const std::string expected = entry.at(key).get<std::string>();
    if (actual != expected) {
      ADD_FAILURE() << context << ": " << key << " is \"" << actual << "\", expected \"" << expected
                    << "\"";
      ok = false;
    }
  };
  expect("href", url->href());
  expect("origin", url->origin());
  expect("protocol", url->protocol());
  expect("username", url->username());
  expect("password", url->password());
  expect("host", url->host());
  expect("hostname", url->hostname());
  expect("port", url->port());
  expect("pathname", url->pathname());
  expect("search", url->search());
  expect("hash", url->hash());
  return ok;
}

TEST(UrlConformance, EveryCaseOfTheDataFile) {
  if (!std::filesystem::exists(kDataFile)) {
    GTEST_SKIP() << "conformance data not found at " << kDataFile
                 << " (the shared conformance folder is absent)";
  }
  std::ifstream stream(kDataFile);
  ASSERT_TRUE(stream) << "cannot open " << kDataFile;
  const nlohmann::json data = nlohmann::json::parse(stream);
  ASSERT_TRUE(data.is_array());

  int cases = 0;
  int passed = 0;
  for (const auto& entry : data) {
    if (entry.is_string()) {
      continue;  // a comment
    }
    ++cases;
    if (check_case(entry)) {
      ++passed;
    }
  }
  std::printf("URL conformance: %d of %d cases passed\n", passed, cases);
  EXPECT_EQ(passed, cases);
  EXPECT_GT(cases, 800) << "the data file looks truncated";
}

}  // namespace
