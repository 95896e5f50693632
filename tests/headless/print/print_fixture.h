#pragma once

#include <string>

#include "print/print_delegate.h"
#include "shell/headless.h"
#include "support/pellora_app_fixture.h"

namespace pellora::testing {

// Options a print panel already has before the program adds its own: they must survive.
inline constexpr shell::PrintPanelOptions kExistingPanelOptions = 0x400;

class PrintTest : public PelloraAppTest {
 protected:
  void SetUp() override {
    shell::headless::HeadlessOptions options;
    options.initial_print_panel_options = kExistingPanelOptions;
    launch(options);
  }
  void TearDown() override { release_retained_print_delegates(); }

  shell::headless::PendingCall begin(std::string command,
                                     nlohmann::json args = nlohmann::json::object()) {
    return app().begin_call("main", service("/dashboard"), command, std::move(args));
  }
};

}  // namespace pellora::testing
