/*
 * Checks how update progress is turned into JSON and how the one shared record of it is reached
 * through a locking accessor. The JSON cases compare whole dumped strings, while the slot test
 * writes, changes and clears the record across separate lock scopes.
 */
#include "updates/update_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pellora {
namespace {

// Comparing the dumped text also fixes key order and null handling: an unknown total appears as
// null, not as a missing key. The largest unsigned 64-bit value must come through digit for digit.
TEST(UpdateStateJson, EachPhaseWithItsMembersInKeyOrder) {
  struct Case {
    UpdateState state;
    std::string json;
  };
  const std::vector<Case> cases = {
      {{"1.2.0", UpdateDownloading{0, std::nullopt}},
       R"({"phase":"downloading","received":0,"total":null,"version":"1.2.0"})"},
      {{"1.2.0", UpdateDownloading{18446744073709551615ULL, 18446744073709551615ULL}},
       R"({"phase":"downloading","received":18446744073709551615,)"
       R"("total":18446744073709551615,"version":"1.2.0"})"},
      {{"2.0.0-beta.1", UpdateInstalling{}}, R"({"phase":"installing","version":"2.0.0-beta.1"})"},
      {{"2.0.0", UpdateRestarting{}}, R"({"phase":"restarting","version":"2.0.0"})"},
      {{"2.0.0", UpdateFailed{"The update could not be verified.", ""}},
       R"({"detail":"","phase":"failed","reason":"The update could not be verified.",)"
       R"("version":"2.0.0"})"},
      {{"", UpdateFailed{"r", "d \"quoted\""}},
       R"({"detail":"d \"quoted\"","phase":"failed","reason":"r","version":""})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(update_state_json(c.state).dump(), c.json);
  }
}

TEST(UpdateStateJson, CountsAreIntegers) {
  const auto json = update_state_json({"1.0.0", UpdateDownloading{1024, 4096}});
  EXPECT_TRUE(json["received"].is_number_unsigned());
  EXPECT_TRUE(json["total"].is_number_unsigned());
}

// Each block drops its handle before the next one asks for the slot. The last reset leaves the
// shared record empty, so no state leaks into other tests in the process.
TEST(UpdateStateSlot, LockedAccessSharesOneRecord) {
  { lock_update_state()->emplace(UpdateState{"3.0.0", UpdateInstalling{}}); }
  {
    auto slot = lock_update_state();
    ASSERT_TRUE(slot->has_value());
    EXPECT_EQ((*slot)->version, "3.0.0");
    EXPECT_FALSE(is_failed((*slot)->phase));
    (*slot)->phase = UpdateFailed{"reason", "detail"};
  }
  {
    auto slot = lock_update_state();
    EXPECT_TRUE(is_failed((*slot)->phase));
    slot->reset();
  }
  EXPECT_FALSE(lock_update_state()->has_value());
}

}  // namespace
}  // namespace pellora
