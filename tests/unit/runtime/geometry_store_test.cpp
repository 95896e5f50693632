/*
 * Exercises saved window geometry from disk to screen. The fixture gives each test its own
 * directory, and the store tests write with one GeometryStore and read with a new one, so the file
 * is what carries state between them. Separate tests cover the text parser and fit_to_screens,
 * which adapts stored frames to the screens now present.
 */
#include "shell/geometry_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

class GeometryStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test name keeps the fixture's tests out of each other's files. The directory is only
    // named here, not created, so saving has to work when it does not exist yet.
    directory_ =
        std::filesystem::temp_directory_path() /
        ("geometry-store-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what a run that ended before TearDown may have left; remove_all accepts a missing
    // path.
    std::filesystem::remove_all(directory_);
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  // Leaves visibility and decoration out of the chosen properties and denies one label, so the
  // round trip can show both kinds of filtering.
  static shell::GeometryStoreSettings chosen() {
    shell::GeometryStoreSettings settings;
    settings.deny_list = {"signin"};
    settings.properties = shell::GeometryProperty::Size | shell::GeometryProperty::Position |
                          shell::GeometryProperty::Maximized | shell::GeometryProperty::Fullscreen;
    return settings;
  }

  static shell::WindowGeometry full(double width, double x) {
    return shell::WindowGeometry{
        shell::Size{width, 700}, shell::Point{x, 40}, true, false, true, true};
  }

  std::filesystem::path directory_;
};

TEST_F(GeometryStoreTest, RoundTripKeepsChosenPropertiesAndSkipsDeniedLabels) {
  {
    shell::GeometryStore store(chosen(), directory_.string());
    // No file exists yet, and a first load must count as success rather than as an error.
    ASSERT_TRUE(store.load().ok());
    store.record("main", full(1280, 10));
    store.record("signin", full(460, 20));  // denied: never stored
    ASSERT_TRUE(store.save().ok());
  }
  EXPECT_EQ(std::filesystem::path(shell::GeometryStore(chosen(), directory_.string()).file_path())
                .filename(),
            ".window-state.json");
  shell::GeometryStore reread(chosen(), directory_.string());
  ASSERT_TRUE(reread.load().ok());
  const auto main = reread.restored("main");
  ASSERT_TRUE(main);
  EXPECT_EQ(main->size, (shell::Size{1280, 700}));
  EXPECT_EQ(main->position, (shell::Point{10, 40}));
  EXPECT_EQ(main->maximized, true);
  EXPECT_EQ(main->fullscreen, false);
  EXPECT_FALSE(main->visible);  // not chosen: neither written nor restored
  EXPECT_FALSE(main->decorated);
  EXPECT_FALSE(reread.restored("signin"));
  EXPECT_FALSE(reread.restored("settings"));
}

TEST_F(GeometryStoreTest, EntriesOfWindowsNotOpenAtExitAreKept) {
  {
    // This store is destroyed before the next one opens the directory, so "settings" can reach
    // later stores only through the file.
    shell::GeometryStore store(chosen(), directory_.string());
    store.record("main", full(1280, 10));
    store.record("settings", full(760, 30));
    ASSERT_TRUE(store.save().ok());
  }
  {
    shell::GeometryStore store(chosen(), directory_.string());
    ASSERT_TRUE(store.load().ok());
    store.record("main", full(1000, 5));  // only "main" is open this time
    ASSERT_TRUE(store.save().ok());
  }
  shell::GeometryStore reread(chosen(), directory_.string());
  ASSERT_TRUE(reread.load().ok());
  // The newer record replaces the old one, 1000 instead of 1280, while "settings" keeps its 760
  // although the second session never recorded it.
  EXPECT_EQ(reread.restored("main")->size, (shell::Size{1000, 700}));
  EXPECT_EQ(reread.restored("settings")->size, (shell::Size{760, 700}));
}

TEST_F(GeometryStoreTest, ADamagedFileIsReportedAndKeptAside) {
  std::filesystem::create_directories(directory_);
  const auto path = directory_ / ".window-state.json";
  // The temporary stream closes at the end of this statement, so the truncated JSON is on disk
  // before load() reads it.
  std::ofstream(path) << "{\"main\": [1, 2";
  shell::GeometryStore store(chosen(), directory_.string());
  auto loaded = store.load();
  ASSERT_FALSE(loaded.ok());
  EXPECT_NE(loaded.error().text.find(".damaged"), std::string::npos);
  // A failed load leaves no partial entries behind, and the original text remains readable under
  // the added suffix.
  EXPECT_TRUE(store.windows().empty());
  std::ifstream kept(path.string() + ".damaged");
  std::stringstream text;
  text << kept.rdbuf();
  EXPECT_EQ(text.str(), "{\"main\": [1, 2");
}

// Parsing is strict about the outermost value and lenient inside it: a bad member or entry is
// dropped and its neighbours are kept.
TEST(GeometryText, SkipsMembersOfTheWrongTypeAndRefusesNonObjects) {
  const auto parsed = shell::parse_geometry(
      R"({"main": {"width": 800, "height": "tall", "x": 1, "y": 2, "maximized": 1},
          "odd": 5})");
  ASSERT_TRUE(parsed.ok());
  ASSERT_TRUE(parsed->contains("main"));
  const auto& main = parsed->at("main");
  EXPECT_FALSE(main.size);  // a height that is not a number leaves the size out
  EXPECT_EQ(main.position, (shell::Point{1, 2}));
  // The number 1 is not accepted as true.
  EXPECT_FALSE(main.maximized);
  EXPECT_FALSE(parsed->contains("odd"));
  EXPECT_FALSE(shell::parse_geometry("[1]").ok());
  EXPECT_FALSE(shell::parse_geometry("").ok());
}

}  // namespace

// Sets size and position and leaves the other members at their defaults. It builds both inputs and
// expected results, so a comparison also catches a change to those other members.
shell::WindowGeometry at(std::optional<shell::Size> size, std::optional<shell::Point> position) {
  shell::WindowGeometry geometry;
  geometry.size = size;
  geometry.position = position;
  return geometry;
}

TEST(FitToScreens, StoredFramesOpenOnTheScreensThereAre) {
  // The screens sit side by side: the second covers x from 1920 to 3200 and y from 0 to 1024.
  const std::vector<shell::Rect> screens{{0, 0, 1920, 1050}, {1920, 0, 1280, 1024}};
  struct Case {
    const char* name;
    shell::WindowGeometry stored;
    shell::WindowGeometry fitted;
  };
  // A position is kept while part of the window still shows: 900 by 700 at (2900, 600) overlaps
  // the second screen by 300 by 424. With no overlap the position is dropped and the size stays.
  // Size is limited by the screen the window opens on, so (2000, 0) gives 1280 by 1024, and
  // without a position the first screen's 1920 by 1050 applies.
  const Case cases[] = {
      {"on the first screen", at(shell::Size{900, 700}, shell::Point{100, 80}),
       at(shell::Size{900, 700}, shell::Point{100, 80})},
      {"partly off the second screen", at(shell::Size{900, 700}, shell::Point{2900, 600}),
       at(shell::Size{900, 700}, shell::Point{2900, 600})},
      {"on a screen gone since", at(shell::Size{900, 700}, shell::Point{5000, 3000}),
       at(shell::Size{900, 700}, std::nullopt)},
      {"far above and left", at(shell::Size{900, 700}, shell::Point{-20000, -20000}),
       at(shell::Size{900, 700}, std::nullopt)},
      {"larger than the screen it opens on", at(shell::Size{100000, 90000}, shell::Point{2000, 0}),
       at(shell::Size{1280, 1024}, shell::Point{2000, 0})},
      {"larger, without a position", at(shell::Size{5000, 5000}, std::nullopt),
       at(shell::Size{1920, 1050}, std::nullopt)},
      {"no size", at(shell::Size{-50, 0}, shell::Point{10, 10}),
       at(std::nullopt, shell::Point{10, 10})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::fit_to_screens(c.stored, screens), c.fitted) << c.name;
  }
  // With no screens known only an impossible size goes.
  shell::WindowGeometry far = at(shell::Size{900, 700}, shell::Point{5000, 3000});
  // One more member is set to show that it passes through unchanged together with the distant
  // position.
  far.maximized = true;
  EXPECT_EQ(shell::fit_to_screens(far, {}), far);
}
