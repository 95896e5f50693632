#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "headless/menu/menu_app_fixture.h"
#include "menus/about_panel.h"

namespace pellora::testing {
namespace {

TEST(AboutCreditsAttributes, PlainAndLinkRunsDifferOnlyInColourAndLink) {
  struct Case {
    const char* name;
    std::optional<std::string> link;
    bool label_color;
    // The link expected in the result, which is empty when the given text does not parse as an
    // address.
    std::optional<std::string> kept_link;
  };
  const Case cases[] = {
      {"plain", std::nullopt, true, std::nullopt},
      {"link", "https://localhost", false, "https://localhost"},
      // A text that is no address links nowhere, but the run keeps the link run's look.
      {"unparsable link", "not an address", false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto attributes = about_credits_attributes(c.link);
    ASSERT_TRUE(attributes.has_value());
    EXPECT_EQ(attributes->alignment, shell::TextAlignment::Right);
    EXPECT_TRUE(attributes->small_system_font);
    EXPECT_EQ(attributes->label_color, c.label_color);
    EXPECT_EQ(attributes->link, c.kept_link);
  }
}

TEST_F(MenuAppTest, AboutCreditsAreTheCreditsLineThenTheHostLinkingToTheOrigin) {
  launch();
  choose("about");
  const auto panels = app().about_panels();
  ASSERT_EQ(panels.size(), 1U);
  const auto& runs = panels[0].credit_runs;
  ASSERT_EQ(runs.size(), 2U);

  EXPECT_EQ(runs[0].text, "Powered by Tarvik\n");
  EXPECT_EQ(runs[0].attributes.alignment, shell::TextAlignment::Right);
  EXPECT_TRUE(runs[0].attributes.small_system_font);
  EXPECT_TRUE(runs[0].attributes.label_color);
  EXPECT_FALSE(runs[0].attributes.link.has_value());

  EXPECT_EQ(runs[1].text, std::string(service_host()));
  EXPECT_EQ(runs[1].text.find("://"), std::string::npos);
  EXPECT_EQ(runs[1].attributes.alignment, shell::TextAlignment::Right);
  EXPECT_TRUE(runs[1].attributes.small_system_font);
  EXPECT_FALSE(runs[1].attributes.label_color);
  ASSERT_TRUE(runs[1].attributes.link.has_value());
  EXPECT_EQ(*runs[1].attributes.link, service_origin());
  EXPECT_NE(runs[1].attributes.link->back(), '/');

  // The logo is the application's icon: the context's window icon, whole.
  ASSERT_TRUE(panels[0].icon.has_value());
  const auto& icon = app().handle().context().default_window_icon;
  EXPECT_EQ(panels[0].icon->width, icon.width);
  EXPECT_EQ(panels[0].icon->height, icon.height);
  EXPECT_EQ(panels[0].icon->pixels.data(), icon.pixels.data());
  EXPECT_EQ(panels[0].icon->pixels.size(), std::size_t{icon.width} * icon.height * 4);
}

}  // namespace
}  // namespace pellora::testing
