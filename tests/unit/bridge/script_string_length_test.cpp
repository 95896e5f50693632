#include <gtest/gtest.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define PELLORA_LEAK_CHECKED 1
#endif
#endif

#include <string>

#include "gtk/page_bridge.h"

namespace shell::gtk {
namespace {

// One script context for the whole run, never destroyed: taking a context down ends the
// engine's machine, whose shared pointers the sanitizer build's type checks misread across
// the engine's library (a report inside the library's own teardown). What the engine keeps
// for it is then still held at exit, which the leak checker is told not to count.
JSCContext* script_context() {
#ifdef PELLORA_LEAK_CHECKED
  const __lsan::ScopedDisabler engine_memory;
#endif
  static JSCContext* const context = jsc_context_new();
  return context;
}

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
  JSCContext* context = script_context();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + std::to_string(c.units));
    JSCValue* text = jsc_value_new_string(context, c.text);
    EXPECT_EQ(longer_than(text, c.units), c.longer);
    g_object_unref(text);
  }
}

}  // namespace
}  // namespace shell::gtk
