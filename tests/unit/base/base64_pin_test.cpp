// The three decoders the program had, each against its column of the table.
#include <glib.h>
#include <gtest/gtest.h>

#include "base64_cases.h"
#include "core/updater/minisign.h"
#include "lib/pdf_input.h"

namespace shell::testing {
namespace {

TEST(Base64Pins, OldDecoders) {
  for (const auto& c : kBase64Cases) {
    EXPECT_EQ(shell::updater::decode_base64(c.text), c.strict) << c.name;
    auto block = pellora::decode_base64(c.text);
    std::optional<std::string> lenient;
    if (block) {
      lenient = std::string(reinterpret_cast<const char*>(block->data.get()), block->size);
    }
    EXPECT_EQ(lenient, c.lenient) << c.name;
    gsize length = 0;
    guchar* decoded = g_base64_decode(c.text.c_str(), &length);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(decoded), length), c.forgiving) << c.name;
    g_free(decoded);
  }
}

}  // namespace
}  // namespace shell::testing
