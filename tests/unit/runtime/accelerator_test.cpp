/*
 * Checks how shortcut texts turn into key combinations and how menu items carry them. Texts go
 * through the parser and are compared with values built by a small helper, an empty optional
 * standing for a refused text. Parsed values are also written back to text, and menu items are
 * built with good and bad shortcuts. The menu tests assemble their trees in memory and look at the
 * collected ids and at item equality.
 */
#include "shell/menu.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct Case {
  const char* text;
  std::optional<shell::Accelerator> expected;
};

// The flags follow the order command, shift, alt, control, and trailing ones default to off:
// key('n', true, false, true) is Alt+Cmd+N, with the false holding the place of shift.
shell::Accelerator key(char k, bool command, bool shift = false, bool alt = false,
                       bool control = false) {
  return shell::Accelerator{command, shift, alt, control, k};
}

TEST(Accelerator, ParsesModifiersAndOneKey) {
  const Case cases[] = {
      {"Cmd+N", key('n', true)},
      {"Shift+Cmd+N", key('n', true, true)},
      {"Alt+Cmd+N", key('n', true, false, true)},
      {"Ctrl+Cmd+S", key('s', true, false, false, true)},
      {"Cmd+,", key(',', true)},
      {"Cmd+[", key('[', true)},
      {"Cmd+]", key(']', true)},
      {"Cmd+=", key('=', true)},
      {"Cmd+-", key('-', true)},
      {"Cmd+/", key('/', true)},
      {"Cmd+0", key('0', true)},
      {"Shift+Cmd+0", key('0', true, true)},
      {"cmd+shift+q", key('q', true, true)},  // any letter case, any modifier order
      {"Q", key('q', false)},
      // Unparsable texts: no shortcut.
      {"", std::nullopt},
      {"Cmd+", std::nullopt},
      {"Cmd+NN", std::nullopt},
      {"Cmd+Cmd+N", std::nullopt},
      {"Super+N", std::nullopt},
      {"Cmd+F1", std::nullopt},
      {"Cmd+;", std::nullopt},
      {"Cmd++", std::nullopt},
      {"Cmd N", std::nullopt},
      {"+N", std::nullopt},
      {"Cmd+\xC3\xA9", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::parse_accelerator(c.text), c.expected) << '"' << c.text << '"';
  }
}

TEST(Accelerator, DifferentTextsThatDifferInAModifierStayApart) {
  EXPECT_NE(shell::parse_accelerator("Cmd+0"), shell::parse_accelerator("Shift+Cmd+0"));
  EXPECT_NE(shell::parse_accelerator("Shift+Cmd+L"), shell::parse_accelerator("Ctrl+Cmd+L"));
  EXPECT_NE(shell::parse_accelerator("Shift+Cmd+Q"), shell::parse_accelerator("Cmd+Q"));
}

TEST(Accelerator, CanonicalTextRoundTrips) {
  // Only canonical texts come back unchanged. The parsed key is lower case ('n' for
  // "Shift+Cmd+N"), so the writer has to restore the capital letter and the modifier order.
  for (const char* text : {"Shift+Cmd+N", "Ctrl+Cmd+L", "Alt+Cmd+N", "Cmd+,", "Cmd+-"}) {
    const auto parsed = shell::parse_accelerator(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(shell::accelerator_text(*parsed), text);
  }
}

TEST(MenuModel, CommandItemsKeepTheirTextAndParsedShortcut) {
  const auto good = shell::menu_command("new-qr", "New QR Code", true, "Shift+Cmd+N");
  EXPECT_EQ(good.accelerator, key('n', true, true));
  EXPECT_EQ(good.accelerator_text, "Shift+Cmd+N");
  // An unknown modifier does not stop the item from being built: it keeps the text as given and
  // has no parsed shortcut.
  const auto bad = shell::menu_command("x", "X", true, "Hyper+N");
  EXPECT_FALSE(bad.accelerator);
  EXPECT_EQ(bad.accelerator_text, "Hyper+N");
}

TEST(MenuModel, ItemIdsComeDepthFirstIncludingNestedSubmenus) {
  shell::Submenu nested{"New", true, {}, shell::MenuRole::None};
  nested.add(shell::menu_command("link", "Link"));
  shell::Submenu file{"File", true, {}, shell::MenuRole::None};
  file.add(shell::menu_command("new", "New")).add(std::move(nested)).add_separator();
  file.add(shell::MenuCheckItem("dark", "Dark", true, false));
  file.add_standard(shell::StandardRole::CloseWindow);
  const shell::MenuBar bar{{file}};
  // Submenus, the separator and the standard item add no id. "link" comes second because its
  // submenu was added after "new" and before "dark".
  EXPECT_EQ(shell::menu_item_ids(bar), (std::vector<std::string>{"new", "link", "dark"}));
}

TEST(MenuModel, CheckItemCopiesShareOneMark) {
  const shell::MenuCheckItem item("theme-light", "Light", true, false);
  const shell::MenuCheckItem copy = item;
  EXPECT_TRUE(copy == item);
  // Equal arguments are not enough for equality: a separately built item differs from one whose
  // copy compares equal.
  EXPECT_FALSE(shell::MenuCheckItem("theme-light", "Light", true, false) == item);
}

}  // namespace
