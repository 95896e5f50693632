#include <gtest/gtest.h>

#include <string>

#include "gtk/page_bridge.h"

namespace shell::gtk {
namespace {

// The bridge refuses a message longer than any call before converting it; the length is
// counted in the page's UTF-16 units.
TEST(ScriptStringLength, IsComparedInThePagesUnits) {
  struct Case {
    const char* text;
    std::size_t units;
    bool longer;
  };
  const Case cases[] = {
      {"", 0, false},
      {"a", 0, true},
      {"abc", 2, true},
      {"abc", 3, false},
      {"abc", 4, false},
      {"\xc3\xa9", 1, false},         // U+00E9: one unit of two bytes
      {"\xf0\x9f\x98\x80", 1, true},  // U+1F600: two units
      {"\xf0\x9f\x98\x80", 2, false},
      {"abc", 4294967296ULL + 1, false},  // beyond what a 32-bit index holds
  };
  JSCContext* context = jsc_context_new();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + std::to_string(c.units));
    JSCValue* text = jsc_value_new_string(context, c.text);
    EXPECT_EQ(longer_than(text, c.units), c.longer);
    g_object_unref(text);
  }
  g_object_unref(context);
}

}  // namespace
}  // namespace shell::gtk
