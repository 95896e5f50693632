/*
 * Compares the output of update_state_json with hand-written JSON for the four phases:
 * downloading, installing, restarting and failed. The first test compares whole values, so a
 * missing, extra or differently typed member fails. The second compares the serialized text, which
 * also fixes the order of the members.
 */
#include "updates/update_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pellora {
namespace {

// What the update page reads of each phase: exactly these members, with these types.
TEST(UpdateStateJson, EachPhaseCarriesExactlyItsMembers) {
  struct Case {
    UpdateState state;
    nlohmann::json expected;
  };
  // Values pass through as they are: 5000 bytes received of an announced 4096 is not clamped, and
  // empty failure texts still appear as members instead of being left out.
  const std::vector<Case> cases = {
      {{"2.4.0", UpdateDownloading{0, std::nullopt}},
       {{"version", "2.4.0"}, {"phase", "downloading"}, {"received", 0}, {"total", nullptr}}},
      {{"2.4.0", UpdateDownloading{0, 0}},
       {{"version", "2.4.0"}, {"phase", "downloading"}, {"received", 0}, {"total", 0}}},
      {{"2.4.0", UpdateDownloading{5000, 4096}},
       {{"version", "2.4.0"}, {"phase", "downloading"}, {"received", 5000}, {"total", 4096}}},
      {{"2.4.0", UpdateInstalling{}}, {{"version", "2.4.0"}, {"phase", "installing"}}},
      {{"2.4.0", UpdateRestarting{}}, {{"version", "2.4.0"}, {"phase", "restarting"}}},
      {{"2.4.0", UpdateFailed{"", ""}},
       {{"version", "2.4.0"}, {"phase", "failed"}, {"reason", ""}, {"detail", ""}}},
      {{"", UpdateFailed{"The update could not be installed.", "disk full: /Applications"}},
       {{"version", ""},
        {"phase", "failed"},
        {"reason", "The update could not be installed."},
        {"detail", "disk full: /Applications"}}},
  };
  for (const auto& c : cases) {
    const auto json = update_state_json(c.state);
    EXPECT_EQ(json, c.expected) << json.dump();
    // The page tells an unknown size (null) from an announced size of 0.
    if (json.contains("total")) {
      // std::get would throw for another phase; it is reached only when "total" is present, which
      // the comparison above expects for downloading alone.
      EXPECT_EQ(json["total"].is_null(),
                !std::get<UpdateDownloading>(c.state.phase).total.has_value());
    }
  }
}

TEST(UpdateStateJson, MembersComeOutInKeyOrder) {
  // nlohmann::json keeps object members sorted by key, so "version" comes last although it is the
  // first field of the state.
  EXPECT_EQ(update_state_json({"1.0.0", UpdateDownloading{1, 2}}).dump(),
            R"({"phase":"downloading","received":1,"total":2,"version":"1.0.0"})");
  EXPECT_EQ(update_state_json({"1.0.0", UpdateFailed{"r", "d"}}).dump(),
            R"({"detail":"d","phase":"failed","reason":"r","version":"1.0.0"})");
}

}  // namespace
}  // namespace pellora
