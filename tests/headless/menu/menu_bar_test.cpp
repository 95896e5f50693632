/*
 * Compares the menu bar that a launched application has installed with the table it is built from,
 * and with the pair of theme check items kept in the application state. The tests start the
 * application through the fixture and read back the headless record of the bar, its marked menus
 * and its check marks. Two of them also call build_menu_bar directly, to see what a failed build
 * and a repeated build do to the stored pair.
 */
#include <gtest/gtest.h>

#include <variant>

#include "headless/menu/menu_app_fixture.h"
#include "menus/menu_table.h"

namespace pellora::testing {
namespace {

using shell::MenuRole;

// The check items of the installed bar, found by id.
std::optional<shell::MenuCheckItem> installed_check(const shell::MenuBar& bar,
                                                    std::string_view id) {
  std::optional<shell::MenuCheckItem> found;
  // A std::function rather than auto, because the lambda calls itself for nested submenus. The
  // walk does not stop at a match, so with a duplicate id the last one would be returned; no match
  // gives an empty optional.
  const std::function<void(const shell::Submenu&)> walk = [&](const shell::Submenu& submenu) {
    for (const auto& entry : submenu.entries) {
      if (const auto* check = std::get_if<shell::MenuCheckItem>(&entry)) {
        if (check->id() == id) {
          found = *check;
        }
      } else if (const auto* nested = std::get_if<shell::Submenu>(&entry)) {
        walk(*nested);
      }
    }
  };
  for (const auto& menu : bar.menus) {
    walk(menu);
  }
  return found;
}

TEST_F(MenuAppTest, InstalledBarFollowsTheTableAndMarksWindowThenHelp) {
  launch();
  const auto bar = app().menu_bar();
  ASSERT_TRUE(bar);
  ASSERT_EQ(bar->menus.size(), 7U);
  const auto table = menu_bar_table();
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(bar->menus[i].label, table[i].label);
    EXPECT_EQ(bar->menus[i].entries.size(), table[i].entries.size()) << table[i].label;
    EXPECT_TRUE(bar->menus[i].enabled);
  }
  EXPECT_EQ(app().marked_menus(), (std::vector<std::pair<std::string, MenuRole>>{
                                      {"Window", MenuRole::Window}, {"Help", MenuRole::Help}}));
  // Accelerators reach the menu package parsed; the texts stay as given.
  const auto& settings = std::get<shell::MenuCommand>(bar->menus[0].entries[3]);
  EXPECT_EQ(settings.id, "settings");
  EXPECT_EQ(settings.accelerator_text, "Cmd+,");
  ASSERT_TRUE(settings.accelerator);
  EXPECT_TRUE(settings.accelerator->command);
  EXPECT_EQ(settings.accelerator->key, ',');
  const auto& about = std::get<shell::MenuCommand>(bar->menus[0].entries[0]);
  EXPECT_FALSE(about.accelerator_text);
}

TEST_F(MenuAppTest, StoredPairIsTheInstalledCheckItemsUnchecked) {
  Launch settings;
  settings.options.system_appearance = shell::Appearance::Dark;
  launch(settings);
  const auto pair = state().theme_menu_items.get();
  ASSERT_TRUE(pair);
  const auto bar = app().menu_bar();
  ASSERT_TRUE(bar);
  EXPECT_EQ(installed_check(*bar, "theme-light"), pair->light);
  EXPECT_EQ(installed_check(*bar, "theme-dark"), pair->dark);
  // With the preference System nothing is checked, even on a dark system.
  EXPECT_FALSE(pair->light.checked());
  EXPECT_FALSE(pair->dark.checked());
  // Comparing with "not true" accepts both an unchecked item and one without a recorded native
  // mark.
  EXPECT_NE(app().menu_checked("theme-light"), std::optional<bool>(true));
  EXPECT_NE(app().menu_checked("theme-dark"), std::optional<bool>(true));
}

TEST_F(MenuAppTest, FailedWindowMarkingLeavesHelpAndThePairAlone) {
  launch(without_menu());
  // The first marking, that of Window, fails while a later one could succeed. An empty list of
  // marked menus therefore shows that the build stopped there and did not go on to Help.
  app().fail_operation("mark_menu", "marking refused", 1);
  const auto bar = build_menu_bar(handle());
  ASSERT_FALSE(bar.ok());
  EXPECT_EQ(bar.error().text, "marking refused");
  EXPECT_TRUE(app().marked_menus().empty());
  EXPECT_FALSE(state().theme_menu_items.get());
}

TEST_F(MenuAppTest, BuildingAgainReplacesTheStoredPair) {
  launch();
  const auto first = state().theme_menu_items.get();
  ASSERT_TRUE(first);
  const auto again = build_menu_bar(handle());
  ASSERT_TRUE(again.ok()) << again.error().text;
  const auto second = state().theme_menu_items.get();
  ASSERT_TRUE(second);
  // Items from separate builds compare unequal even with the same id and mark, which is what gives
  // the match with the new bar below its meaning.
  EXPECT_FALSE(second->light == first->light);
  EXPECT_EQ(installed_check(*again, "theme-light"), second->light);
}

}  // namespace
}  // namespace pellora::testing
