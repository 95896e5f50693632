// The application hands out the self-update service only when it is attached, built from the
// context's "updater" settings and the package version.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "shell/app.h"
#include "shell/headless.h"
#include "shell/self_update.h"

namespace {

// base64 of a two-line minisign public-key file (key id 0807060504030201).
constexpr const char* kPubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDA4MDcwNjA1MDQwMzAyMDEKUldRQkFnTUVCUV"
    "lIQ0hCd2NIQndjSEJ3Y0hCd2NIQndjSEJ3Y0hCd2NIQndjSEJ3Y0hCd2NIQncK";

// Null settings leave the "updater" key out of the plugin table altogether, which is how a test
// gets a context without such a section. The package version is set either way.
shell::AppContext context_with(nlohmann::json updater_settings) {
  shell::AppContext context;
  context.package.version = shell::Version(1, 1, 5);
  if (!updater_settings.is_null()) {
    context.config.plugins["updater"] = std::move(updater_settings);
  }
  return context;
}

nlohmann::json good_settings() {
  return {{"endpoints", {"https://localhost/downloads/mac/latest.json"}},
          {"pubkey", kPubkey},
          {"requireSignedVersion", true}};
}

// The expected values come from two places: 1.1.5 from the package in the context, the endpoint
// and the signed-version flag from the settings.
TEST(AppUpdater, AttachedServiceIsBuiltFromTheContext) {
  shell::AppBuilder builder;
  builder.enable_self_updater();
  auto app =
      shell::headless::HeadlessApp::launch(std::move(builder), context_with(good_settings()));
  ASSERT_TRUE(app.ok()) << app.error().text;
  const auto updater = (*app)->handle().updater();
  ASSERT_TRUE(updater.ok()) << updater.error().text;
  EXPECT_EQ((*updater)->current_version(), shell::Version(1, 1, 5));
  EXPECT_EQ((*updater)->endpoints(),
            std::vector<std::string>{"https://localhost/downloads/mac/latest.json"});
  EXPECT_TRUE((*updater)->require_signed_version());
}

TEST(AppUpdater, NotAttachedOrBadSettingsAreErrors) {
  {
    // The settings are valid here, so the missing enable_self_updater() call is the one cause of
    // the error.
    auto app =
        shell::headless::HeadlessApp::launch(shell::AppBuilder(), context_with(good_settings()));
    ASSERT_TRUE(app.ok()) << app.error().text;
    const auto updater = (*app)->handle().updater();
    ASSERT_FALSE(updater.ok());
    EXPECT_EQ(updater.error().text, "the self-update service is not attached");
  }
  auto no_endpoint = good_settings();
  no_endpoint["endpoints"] = nlohmann::json::array();
  // The first value makes context_with() omit the section, the second keeps a section whose
  // endpoint list is empty. Both must end in the same kind of error.
  for (const auto& settings : {nlohmann::json(), no_endpoint}) {
    shell::AppBuilder builder;
    builder.enable_self_updater();
    auto app = shell::headless::HeadlessApp::launch(std::move(builder), context_with(settings));
    // Bad settings do not stop the launch. The error comes out when updater() is asked for the
    // service.
    ASSERT_TRUE(app.ok()) << app.error().text;
    const auto updater = (*app)->handle().updater();
    ASSERT_FALSE(updater.ok());
    EXPECT_NE(updater.error().text.find("Invalid updater settings"), std::string::npos)
        << updater.error().text;
  }
}

}  // namespace
