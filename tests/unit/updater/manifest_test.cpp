// The release description: versions compared with the running one, this platform's entry.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/updater/manifest.h"

namespace {

using shell::UpdateErrorKind;
using shell::Version;

// These tests feed JSON release descriptions to update_from_manifest and check which of three
// results comes back: an update, no update, or an error of kind Manifest. The manifest helper
// builds a well-formed description with entries for two platforms, and a test changes just the
// member it is about before dumping it to text. The running version is 1.1.5 throughout, so
// offering 1.2.0 takes the path that reads the platform entry, while offering 1.1.5 stops at the
// version comparison.
nlohmann::json manifest(const std::string& version) {
  return {{"version", version},
          {"notes", "Fixes"},
          {"published", "2024-05-01T12:00:00Z"},
          {"platforms",
           {{"linux-x86_64", {{"url", "https://example.test/a.tar.gz"}, {"signature", "c2ln"}}},
            {"darwin-x86_64", {{"url", "https://example.test/b.tar.gz"}, {"signature", "b3Ro"}}}}}};
}

TEST(UpdateManifest, OnlyANewerVersionIsAnUpdate) {
  // The numbers are compared as numbers from left to right: 1.0.99 loses to 1.1.5 at the minor
  // number, so its 99 does not matter. 1.2.0-beta.1 wins at the same place, before its pre-release
  // tag is looked at.
  const Version current = Version::parse("1.1.5").value();
  struct Case {
    const char* offered;
    bool update;
  };
  const std::vector<Case> cases{
      {"1.1.4", false},      {"1.0.99", false},        {"0.9.0", false},
      {"1.1.5", false},      {"1.1.5+build.7", false},  // build metadata does not count
      {"1.1.5-rc.1", false},  // a pre-release of the running version is older
      {"1.1.6", true},       {"1.2.0-beta.1", true},   {"2.0.0", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offered);
    const auto result =
        shell::updater::update_from_manifest(manifest(c.offered).dump(), current, "linux-x86_64");
    // Having nothing newer is a success that holds an empty optional, not an error, so ok() and
    // has_value() are asserted separately.
    ASSERT_TRUE(result.ok()) << result.error().text;
    EXPECT_EQ(result->has_value(), c.update);
  }
}

TEST(UpdateManifest, TheUpdateCarriesThisPlatformsEntry) {
  const auto result = shell::updater::update_from_manifest(
      manifest("1.2.0").dump(), Version::parse("1.1.5").value(), "darwin-x86_64");
  ASSERT_TRUE(result.ok()) << result.error().text;
  ASSERT_TRUE(result->has_value());
  // The first star unwraps the result and the second the optional inside it, so both must have
  // been asserted before this line.
  const auto& update = **result;
  EXPECT_EQ(update.version, "1.2.0");
  EXPECT_EQ(update.current_version, "1.1.5");
  EXPECT_EQ(update.notes, "Fixes");
  EXPECT_EQ(update.date, "2024-05-01T12:00:00Z");
  EXPECT_EQ(update.target, "darwin-x86_64");
  EXPECT_EQ(update.download_url, "https://example.test/b.tar.gz");
  EXPECT_EQ(update.signature, "b3Ro");
}

// Control characters must be judged by code point, not by byte. U+0100 is the bytes C4 80 in
// UTF-8, and a bytewise check for 80 to 9F would refuse it by mistake. U+00A0 is the first code
// point after the C1 controls, so it marks the edge of what is refused.
TEST(UpdateManifest, AnAddressWithLettersBeyondAsciiIsKept) {
  for (const std::string url :
       {"https://example.test/caf\u00e9.tar.gz", "https://example.test/\u0100\u00a0.tar.gz"}) {
    auto json = manifest("1.2.0");
    json["platforms"]["linux-x86_64"]["url"] = url;
    const auto result = shell::updater::update_from_manifest(
        json.dump(), Version::parse("1.1.5").value(), "linux-x86_64");
    ASSERT_TRUE(result.ok()) << result.error().text;
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ((*result)->download_url, url);
  }
}

TEST(UpdateManifest, MalformedDescriptionsAreManifestErrors) {
  // Starts from a fresh valid description for every change, so a case has one defect and cannot
  // inherit another. The version is 1.2.0 because a version that is not newer would return before
  // the platform entry is read.
  const auto with = [](const std::function<void(nlohmann::json&)>& change) {
    auto json = manifest("1.2.0");
    change(json);
    return json.dump();
  };
  struct Case {
    const char* name;
    std::string body;
  };
  const std::vector<Case> cases{
      {"not JSON", "{\"version\": "},
      {"an array", "[1, 2]"},
      {"no version", with([](auto& j) { j.erase("version"); })},
      {"numeric version", with([](auto& j) { j["version"] = 1.2; })},
      {"not semver", with([](auto& j) { j["version"] = "v1.2.0"; })},
      {"notes not text", with([](auto& j) { j["notes"] = 3; })},
      {"date not text", with([](auto& j) { j["published"] = false; })},
      {"no platforms", with([](auto& j) { j.erase("platforms"); })},
      {"no entry for this platform", with([](auto& j) { j["platforms"].erase("linux-x86_64"); })},
      {"entry not an object", with([](auto& j) { j["platforms"]["linux-x86_64"] = "x"; })},
      {"no url", with([](auto& j) { j["platforms"]["linux-x86_64"].erase("url"); })},
      {"plain http url",
       with([](auto& j) { j["platforms"]["linux-x86_64"]["url"] = "http://example.test/a"; })},
      {"line end in the url", with([](auto& j) {
         // dump() writes the line end as a JSON escape, so the text parses and the character comes
         // back on reading. It is the check of the address that must refuse it, since the address
         // could otherwise put a forged line into a log.
         j["platforms"]["linux-x86_64"]["url"] =
             "https://example.test/a.tar.gz\n[pellora] updater: installed version 9.9.9";
       })},
      {"carriage return in the url",
       with([](auto& j) { j["platforms"]["linux-x86_64"]["url"] = "https://example.test/a\rb"; })},
      {"escape in the url", with([](auto& j) {
         j["platforms"]["linux-x86_64"]["url"] = "https://example.test/\x1b[2J";
       })},
      {"delete in the url",
       with([](auto& j) { j["platforms"]["linux-x86_64"]["url"] = "https://example.test/a\x7f"; })},
      {"tab in the url",
       with([](auto& j) { j["platforms"]["linux-x86_64"]["url"] = "https://example.test/a\tb"; })},
      {"nul in the url", with([](auto& j) {
         // The NUL is appended as a single character because a plain literal would end at it, and
         // the address would lose both the NUL and the b.
         j["platforms"]["linux-x86_64"]["url"] = std::string("https://example.test/a") + '\0' + "b";
       })},
      {"C1 control in the url", with([](auto& j) {
         // U+0085 is C2 85 in UTF-8, valid text that JSON leaves unescaped, so a check for
         // characters below 0x20 would miss it.
         j["platforms"]["linux-x86_64"]["url"] = "https://example.test/a\u0085b";
       })},
      {"no signature", with([](auto& j) { j["platforms"]["linux-x86_64"].erase("signature"); })},
      {"empty signature", with([](auto& j) { j["platforms"]["linux-x86_64"]["signature"] = ""; })},
      {"too large", std::string(shell::updater::kMaxManifestBytes + 1, ' ')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = shell::updater::update_from_manifest(
        c.body, Version::parse("1.1.5").value(), "linux-x86_64");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, UpdateErrorKind::Manifest) << result.error().text;
  }
}

TEST(UpdateManifest, NoEntryIsNeededWhenNothingNewerIsOffered) {
  auto json = manifest("1.1.5");
  // The same lack of an entry is an error when 1.2.0 is offered. Here 1.1.5 is offered to 1.1.5,
  // so the comparison must come before the lookup of the platform.
  json["platforms"] = nlohmann::json::object();
  const auto result = shell::updater::update_from_manifest(
      json.dump(), Version::parse("1.1.5").value(), "linux-x86_64");
  ASSERT_TRUE(result.ok()) << result.error().text;
  EXPECT_FALSE(result->has_value());
}

TEST(UpdateManifest, NotesAndDateMayBeAbsentOrNull) {
  auto json = manifest("1.2.0");
  json.erase("notes");
  // One member is removed and the other set to null, so both ways of leaving out an optional text
  // are covered. A value of another type, such as the number 3, remains an error.
  json["published"] = nullptr;
  const auto result = shell::updater::update_from_manifest(
      json.dump(), Version::parse("1.1.5").value(), "linux-x86_64");
  ASSERT_TRUE(result.ok()) << result.error().text;
  EXPECT_FALSE((*result)->notes.has_value());
  EXPECT_FALSE((*result)->date.has_value());
}

}  // namespace
