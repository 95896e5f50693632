// Every public header of the shell compiles on its own and together.
#include "shell/app.h"
#include "shell/backend.h"
#include "shell/bridge.h"
#include "shell/dialog.h"
#include "shell/events.h"
#include "shell/geometry.h"
#include "shell/geometry_store.h"
#include "shell/headless.h"
#include "shell/invocation.h"
#include "shell/menu.h"
#include "shell/native_window.h"
#include "shell/oneshot.h"
#include "shell/page_scheme.h"
#include "shell/runtime.h"
#include "shell/task.h"
#include "shell/window.h"
#include "shell/window_options.h"

#include <gtest/gtest.h>

namespace {

TEST(BridgeScript, NamesTheGlobalAndDeliversToOneHandler) {
  const std::string script = shell::page_bridge_script("pageApi");
  EXPECT_NE(script.find("var name = \"pageApi\";"), std::string::npos);
  // The placeholder must be gone from the whole script, not just from the line that declares the
  // name.
  EXPECT_EQ(script.find("__NAME__"), std::string::npos);
  EXPECT_NE(script.find("transport("), std::string::npos);

  // The id 7 goes in twice, as the first argument and inside the event object. The payload is
  // escaped as JSON: double quotes and the newline get backslashes, while the apostrophe stays as
  // it is.
  const std::string delivery =
      shell::event_delivery_script("pageApi", 7, "update-state", {{"phase", "it's \"x\"\n"}});
  EXPECT_EQ(delivery,
            "(function(){var b=window[\"pageApi\"];if(b&&b.__deliver){b.__deliver(7,"
            "{\"event\":\"update-state\",\"id\":7,\"payload\":{\"phase\":\"it's "
            "\\\"x\\\"\\n\"}});}})();");
}

// The name ends up inside a quoted string of the generated script, where a name such as a"b would
// close the string early.
TEST(BridgeScript, AcceptsOnlyScriptIdentifiersAsNames) {
  for (const char* good : {"pageApi", "_x", "$a1"}) {
    EXPECT_TRUE(shell::is_valid_bridge_name(good)) << good;
  }
  for (const char* bad : {"", "1a", "a-b", "a.b", "a b", "a\"b"}) {
    EXPECT_FALSE(shell::is_valid_bridge_name(bad)) << bad;
  }
}

}  // namespace
