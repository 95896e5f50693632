/*
 * Chooses menu items by id and checks where each choice ends up: as a command script in the main
 * page, as a broadcast theme change, or as an action of the program itself such as a window, the
 * About panel, history or reload. The outcome depends on state the tests set up first: the last
 * sign-in report, which windows exist, which one has the focus, and the theme preference. Results
 * are read from the scripts, operations and windows that the headless application records.
 */
#include <gtest/gtest.h>

#include <set>

#include "headless/menu/menu_app_fixture.h"
#include "menus/about_panel.h"
#include "menus/menu_table.h"

namespace pellora::testing {
namespace {

// The page-command ids of the menu bar, in table order.
std::vector<std::string> page_command_ids() {
  // Collects the ids depth first, so a submenu's commands stand where the submenu does. Entries
  // without an id and native ids are left out; what remains is what the page is expected to
  // handle.
  std::vector<std::string> ids;
  const std::function<void(std::span<const MenuTableEntry>)> walk =
      [&](std::span<const MenuTableEntry> entries) {
        for (const auto& entry : entries) {
          if (entry.kind == MenuTableEntry::Kind::Submenu) {
            walk(entry.entries);
          } else if (!entry.id.empty() && !is_native_menu_id(entry.id)) {
            ids.emplace_back(entry.id);
          }
        }
      };
  for (const auto& menu : menu_bar_table()) {
    walk(menu.entries);
  }
  return ids;
}

TEST_F(MenuAppTest, SignedInEveryPageCommandGoesToMainOnceAndBringsItForward) {
  launch();
  sign_in(true);
  const auto ids = page_command_ids();
  // A fixed count keeps the comparison below from passing on an empty or shortened list, since the
  // expected scripts are derived from these same ids.
  ASSERT_EQ(ids.size(), 34U);
  for (const auto& id : ids) {
    choose(id);
  }
  std::vector<std::string> expected;
  for (const auto& id : ids) {
    expected.push_back(page_command_script(id));
  }
  // Comparing the whole list checks the order as well, and that no command was sent twice or left
  // out.
  EXPECT_EQ(page_command_scripts("main"), expected);
  const auto main = app().window("main");
  EXPECT_TRUE(main.visible);
  EXPECT_TRUE(main.focused);
  EXPECT_FALSE(app().has_window("signin"));
}

TEST_F(MenuAppTest, SignedOutAPageCommandOpensSignInAndSendsNothing) {
  launch();
  choose("new-link");  // before any report
  EXPECT_TRUE(app().has_window("signin"));
  EXPECT_TRUE(app().window("signin").visible);
  // Neither window gets the command: it is dropped, not kept for the sign-in window or for a later
  // sign-in.
  EXPECT_EQ(page_commands("main", "new-link"), 0);
  EXPECT_EQ(page_commands("signin", "new-link"), 0);
  EXPECT_FALSE(app().window("main").visible);

  sign_in(false);
  choose("sign-out");
  // The second choice finds the sign-in window already open and must not add another one.
  EXPECT_EQ(app().window_labels(), (std::vector<std::string>{"main", "signin"}));
  EXPECT_EQ(page_commands("main", "sign-out"), 0);
}

TEST_F(MenuAppTest, SignedInWithoutMainAPageCommandIsDiscarded) {
  launch();
  sign_in(true);
  ASSERT_TRUE(window("main").destroy().ok());
  // Lets the loop deal with the destruction, so that the choice meets an application that has no
  // main window.
  app().run_until_idle();
  choose("new-qr");
  // An empty list shows that main was not created again and that no sign-in window was opened in
  // its place.
  EXPECT_TRUE(app().window_labels().empty());
}

TEST_F(MenuAppTest, PageCommandIsSentWhenBringingMainForwardFails) {
  launch();
  sign_in(true);
  app().fail_operation("show", "cannot show");
  app().fail_operation("focus", "cannot focus");
  choose("find");
  EXPECT_EQ(page_commands("main", "find"), 1);
}

TEST_F(MenuAppTest, IdsAreComparedExactly) {
  launch();
  sign_in(true);
  // Not the native ids: each goes to the page as it stands.
  for (const std::string id : {"About", "zoom-in", " reload", "theme-dark "}) {
    choose(id);
    EXPECT_EQ(page_commands("main", id), 1) << id;
  }
  EXPECT_TRUE(app().about_panels().empty());
  EXPECT_EQ(app().window("main").zoom, 1.0);
  EXPECT_EQ(state().theme_preference.get(), ThemePreference::System);
}

TEST_F(MenuAppTest, NativeIdsNeverReachThePageAsCommands) {
  launch();
  sign_in(true);
  for (const std::string id : {"about", "check-updates", "settings", "show-main", "reload", "back",
                               "forward", "zoom_reset", "zoom_in", "zoom_out"}) {
    choose(id);
    // The labels are read again after each choice because a choice can open a window, as
    // "settings" does, and the new window must not receive the command either.
    for (const auto& label : app().window_labels()) {
      EXPECT_EQ(page_commands(label, id), 0) << id << " in " << label;
    }
  }
}

TEST_F(MenuAppTest, AboutShowsNameVersionNoticeAndCreditsLink) {
  launch();
  choose("about");
  const auto panels = app().about_panels();
  ASSERT_EQ(panels.size(), 1U);
  const auto& panel = panels[0];
  EXPECT_EQ(panel.name, "Pellora");
  // Compared with the package's own version, so a new release needs no change here. The next check
  // rules out that both are empty.
  EXPECT_EQ(panel.version, handle().context().package.version.to_string());
  EXPECT_FALSE(panel.version.empty());
  EXPECT_EQ(panel.copyright, kAboutNotice);
  EXPECT_EQ(panel.credits, "Powered by Tarvik\n");
  EXPECT_EQ(panel.credits_link_text, std::string(service_host()));
  EXPECT_EQ(panel.credits_link_url, service_origin());
}

TEST_F(MenuAppTest, AboutPanelFailureIsIgnored) {
  launch();
  app().fail_operation("show_about_panel", "no panel");
  choose("about");
  EXPECT_TRUE(app().about_panels().empty());
  EXPECT_TRUE(app().dialogs().empty());
}

TEST_F(MenuAppTest, SettingsNeedsSignIn) {
  launch();
  choose("settings");
  EXPECT_TRUE(app().has_window("signin"));
  EXPECT_FALSE(app().has_window("settings"));

  // Removes the window opened by the signed-out choice. Without this, the last check could not
  // tell whether the signed-in choice had opened one.
  ASSERT_TRUE(window("signin").destroy().ok());
  sign_in(true);
  choose("settings");
  ASSERT_TRUE(app().has_window("settings"));
  EXPECT_NE(app().window("settings").url.find("/settings/profile"), std::string::npos)
      << app().window("settings").url;
  EXPECT_FALSE(app().has_window("signin"));
}

TEST_F(MenuAppTest, ShowMainFollowsTheSignInReport) {
  launch();
  choose("show-main");  // before any report: main
  EXPECT_TRUE(app().window("main").visible);
  EXPECT_FALSE(app().has_window("signin"));

  // Hides main again, so that its visibility below can come only from the second choice.
  ASSERT_TRUE(window("main").hide().ok());
  sign_in(false);
  choose("show-main");
  EXPECT_FALSE(app().window("main").visible);
  EXPECT_TRUE(app().has_window("signin"));
}

TEST_F(MenuAppTest, CheckForUpdatesOpensNothingAndReturnsAtOnce) {
  launch();
  choose("check-updates");
  EXPECT_EQ(app().window_labels(), (std::vector<std::string>{"main"}));
  EXPECT_TRUE(app().dialogs().empty());
  EXPECT_TRUE(page_command_scripts("main").empty());
}

TEST_F(MenuAppTest, ThemeChoicesBroadcastToEveryWindowOnEveryChoice) {
  launch();
  open("settings");
  open("update");
  // The second choice of light changes nothing in the preference, yet it is broadcast too: two
  // choices give two scripts in each window.
  for (int i = 0; i < 2; ++i) {
    choose("theme-light");
  }
  choose("theme-dark");
  for (const auto* label : {"main", "settings", "update"}) {
    EXPECT_EQ(page_commands(label, "theme-light"), 2) << label;
    EXPECT_EQ(page_commands(label, "theme-dark"), 1) << label;
  }
  EXPECT_EQ(state().theme_preference.get(), ThemePreference::Dark);
  EXPECT_EQ(app().menu_checked("theme-dark"), true);
  EXPECT_EQ(app().menu_checked("theme-light"), false);
  EXPECT_EQ(app().app_appearance(), shell::Appearance::Dark);
}

TEST_F(MenuAppTest, ToggleWithSystemFollowsTheMainWindow) {
  struct Case {
    shell::Appearance system;
    ThemePreference expected;
  };
  for (const auto& c : {Case{shell::Appearance::Dark, ThemePreference::Light},
                        Case{shell::Appearance::Light, ThemePreference::Dark}}) {
    // The preference is still System here, so the toggle has to work out what is showing now. A
    // dark system shows dark and goes to light; a light one goes to dark.
    launch(with_system(c.system));
    choose("theme-toggle");
    EXPECT_EQ(state().theme_preference.get(), c.expected);
    const auto id = c.expected == ThemePreference::Dark ? "theme-dark" : "theme-light";
    EXPECT_EQ(page_commands("main", id), 1);
    // Ends this application before the next round launches its own. GoogleTest calls TearDown
    // again after the body, so it has to bear being run twice in a row.
    TearDown();
  }
}

TEST_F(MenuAppTest, ToggleWithSystemAndNoMainGoesDark) {
  launch(with_system(shell::Appearance::Dark));
  open("settings");
  ASSERT_TRUE(window("main").destroy().ok());
  app().run_until_idle();
  choose("theme-toggle");
  // With a main window, a dark system would have given light, as in the test above. Without one
  // there is no appearance to read, and the toggle falls back to dark whatever the system shows.
  EXPECT_EQ(state().theme_preference.get(), ThemePreference::Dark);
  EXPECT_EQ(page_commands("settings", "theme-dark"), 1);
}

TEST_F(MenuAppTest, ToggleAlternatesOnceExplicit) {
  launch(with_system(shell::Appearance::Dark));
  choose("theme-light");
  choose("theme-toggle");
  // The system is dark, so a toggle that still followed it would give light. Dark shows that the
  // explicit preference decides.
  EXPECT_EQ(state().theme_preference.get(), ThemePreference::Dark);
  choose("theme-toggle");
  EXPECT_EQ(state().theme_preference.get(), ThemePreference::Light);
  // Light was sent by the first choice and by the second toggle, dark by the first toggle alone.
  EXPECT_EQ(page_commands("main", "theme-light"), 2);
  EXPECT_EQ(page_commands("main", "theme-dark"), 1);
}

TEST_F(MenuAppTest, HistoryAndReloadActOnTheFocusedWindowElseMain) {
  launch();
  open("settings");
  app().set_focus("settings", true);
  choose("back");
  choose("reload");
  EXPECT_EQ(scripts_run("settings", "history.back()"), 1);
  EXPECT_EQ(operations("settings", "reload"), 1);
  EXPECT_EQ(scripts_run("main", "history.back()"), 0);
  EXPECT_EQ(operations("main", "reload"), 0);

  app().set_focus("settings", false);
  choose("forward");
  EXPECT_EQ(scripts_run("main", "history.forward()"), 1);  // main is hidden and still the target
  EXPECT_EQ(scripts_run("settings", "history.forward()"), 0);
}

TEST_F(MenuAppTest, WithoutFocusOrMainTargetedIdsDoNothing) {
  launch();
  open("settings");
  // Settings stays open without the focus. It must not stand in for the missing main window.
  app().set_focus("settings", false);
  ASSERT_TRUE(window("main").destroy().ok());
  app().run_until_idle();
  for (const auto* id : {"reload", "back", "forward", "zoom_in"}) {
    choose(id);
  }
  EXPECT_EQ(scripts_run("settings", "history.back()"), 0);
  EXPECT_EQ(scripts_run("settings", "history.forward()"), 0);
  EXPECT_EQ(operations("settings", "reload"), 0);
  EXPECT_EQ(app().window("settings").zoom, 1.0);
  // An ignored zoom must not leave a stored level behind either.
  EXPECT_TRUE(state().zoom_levels.get().empty());
}

}  // namespace
}  // namespace pellora::testing
