#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "built_context.h"
#include "pellora/build_config.h"
#include "shell/url.h"

namespace {

using pellora::testing::built_context;

std::string service_origin() {
  return "https://" + std::string(pellora::build::kServiceHost);
}

// Gives the decoded bytes, or an empty vector when the text is malformed, so callers notice a
// failure by checking the size. The output buffer is as long as the text, which is more than
// enough because four characters hold at most three bytes.
std::vector<unsigned char> base64_decode(std::string_view text) {
  std::vector<unsigned char> out(text.size());
  std::size_t length = 0;
  const char* end = nullptr;
  // No characters are ignored, so a newline or other stray character stops the decoding. Because
  // an end pointer is passed, the library reports such a stop through it and not through the
  // result, hence the separate comparison with the end of the text.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return {};
  }
  out.resize(length);
  return out;
}

TEST(AppContextThread, LeavesTheContextInTheSlotAndLetsGoOfItsShare) {
  auto slot = std::make_shared<pellora::AppContextSlot>();
  std::thread builder(pellora::app_context_thread_main, pellora::builtin_page_table(), slot);
  builder.join();
  ASSERT_TRUE(slot->context.has_value());
  // The thread received its own copy of the shared pointer. A count of one after the join shows
  // that it kept none, and the join must come first for the count and the context to be settled.
  EXPECT_EQ(slot.use_count(), 1);
  EXPECT_EQ(slot->context->config.product_name, "Pellora");
  EXPECT_EQ(slot->context->pages.entries().size(), pellora::builtin_page_table().entries().size());
  ASSERT_NE(slot->context->access, nullptr);
}

TEST(AppConfig, IdentityPagesAndBundleIcons) {
  const shell::AppConfig& config = built_context().config;
  EXPECT_EQ(config.product_name, "Pellora");
  EXPECT_EQ(config.version, PELLORA_PROJECT_VERSION);
  EXPECT_EQ(config.identifier, "com.tarvik.pellora.mac");
  EXPECT_EQ(config.pages_directory, "../offline");
  const std::vector<std::string> icons = {"icons/32x32.png", "icons/128x128.png",
                                          "icons/128x128@2x.png", "icons/icon.icns",
                                          "icons/icon.ico"};
  EXPECT_EQ(config.bundle_icons, icons);
  for (const std::string& icon : config.bundle_icons) {
    EXPECT_TRUE(
        std::filesystem::is_regular_file(std::filesystem::path(PELLORA_SOURCE_DIR) / "app" / icon))
        << icon;
  }
  EXPECT_TRUE(built_context().plugin_global_scripts.empty());
}

TEST(AppConfig, UpdaterSettingsHaveExactlyTheirThreeKeys) {
  const nlohmann::json& plugins = built_context().config.plugins;
  ASSERT_TRUE(plugins.is_object());
  ASSERT_EQ(plugins.size(), 1u);
  // This has to hold before the lookup below, because indexing a constant JSON object with an
  // absent key is undefined.
  ASSERT_TRUE(plugins.contains("updater"));
  const nlohmann::json& updater = plugins["updater"];
  ASSERT_TRUE(updater.is_object());
  std::vector<std::string> keys;
  for (const auto& item : updater.items()) {
    keys.push_back(item.key());
  }
  // The JSON object iterates in key order, so the expected names are listed alphabetically.
  EXPECT_EQ(keys, (std::vector<std::string>{"endpoints", "pubkey", "requireSignedVersion"}));

  ASSERT_TRUE(updater["endpoints"].is_array());
  ASSERT_EQ(updater["endpoints"].size(), 1u);
  ASSERT_TRUE(updater["endpoints"][0].is_string());
  const std::string endpoint = updater["endpoints"][0].get<std::string>();
  EXPECT_EQ(endpoint, service_origin() + "/downloads/mac/latest.json");
  auto url = shell::Url::parse(endpoint);
  ASSERT_TRUE(url.ok()) << endpoint;
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->origin(), service_origin());
  EXPECT_EQ(url->pathname(), "/downloads/mac/latest.json");
  EXPECT_FALSE(url->query());
  EXPECT_FALSE(url->fragment());

  EXPECT_EQ(updater["requireSignedVersion"], nlohmann::json(true));
}

TEST(AppConfig, PublicKeyIsTheTwoLineKeyFile) {
  const nlohmann::json& pubkey = built_context().config.plugins["updater"]["pubkey"];
  ASSERT_TRUE(pubkey.is_string());
  const std::string text = pubkey.get<std::string>();
  // 152 base64 characters without padding decode to 152 / 4 * 3 = 114 bytes, the file size
  // asserted below.
  EXPECT_EQ(text.size(), 152u);
  EXPECT_EQ(text, pellora::build::kUpdatePublicKey);

  const std::vector<unsigned char> file = base64_decode(text);
  ASSERT_EQ(file.size(), 114u);
  const std::string content(file.begin(), file.end());
  const auto first_end = content.find('\n');
  ASSERT_NE(first_end, std::string::npos);
  EXPECT_EQ(content.back(), '\n');
  // The second newline must be the last byte. The key line is then what lies between the two
  // newlines, which is why its length is the size less first_end and 2.
  EXPECT_EQ(content.find('\n', first_end + 1), content.size() - 1) << "exactly two lines";
  EXPECT_EQ(content.rfind("untrusted comment: ", 0), 0u);

  // The key line: algorithm "Ed", an 8-byte key id and the 32-byte public key.
  const std::string key_line = content.substr(first_end + 1, content.size() - first_end - 2);
  const std::vector<unsigned char> key = base64_decode(key_line);
  ASSERT_EQ(key.size(), 2u + 8u + 32u) << key_line;
  EXPECT_EQ(key[0], 'E');
  EXPECT_EQ(key[1], 'd');
}

TEST(PackageInfo, VersionOfTheBuildAndTexts) {
  const shell::PackageInfo& package = built_context().package;
  EXPECT_EQ(package.name, "Pellora");
  EXPECT_EQ(package.version,
            shell::Version(PELLORA_PROJECT_VERSION_MAJOR, PELLORA_PROJECT_VERSION_MINOR,
                           PELLORA_PROJECT_VERSION_PATCH));
  EXPECT_EQ(package.version.to_string(), PELLORA_PROJECT_VERSION);
  EXPECT_TRUE(package.version.pre_release().empty());
  EXPECT_TRUE(package.version.build().empty());
  EXPECT_EQ(package.version.to_string(), built_context().config.version);
  EXPECT_TRUE(package.authors.empty());
  EXPECT_EQ(package.description, "Pellora for macOS");
  EXPECT_EQ(package.package_name, "pellora");
}

TEST(DefaultWindowIcon, BlackRoundedSquareWithAGreenMark) {
  const shell::RgbaImage& icon = built_context().default_window_icon;
  ASSERT_EQ(icon.width, 32u);
  ASSERT_EQ(icon.height, 32u);
  ASSERT_EQ(icon.pixels.size(), 4096u);
  const auto pixel = [&](std::size_t x, std::size_t y) {
    // Rows run one after another with four bytes per pixel, alpha last. Pixel (4, 16) starts at
    // (16 * 32 + 4) * 4 = 2064. The values are returned as int so that failures print numbers, not
    // characters.
    const std::size_t at = (y * 32 + x) * 4;
    return std::vector<int>{icon.pixels[at], icon.pixels[at + 1], icon.pixels[at + 2],
                            icon.pixels[at + 3]};
  };
  // Curved corners: the corner pixels are (nearly) transparent.
  for (const auto& [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}}) {
    EXPECT_LT(pixel(static_cast<std::size_t>(x), static_cast<std::size_t>(y))[3], 32) << x << y;
  }
  // The square itself: opaque black between the mark and the edge.
  EXPECT_EQ(pixel(4, 16), (std::vector<int>{0, 0, 0, 255}));
  EXPECT_EQ(pixel(16, 2), (std::vector<int>{0, 0, 0, 255}));
  // The mark in the centre: opaque bright green (#4cff3a).
  const auto centre = pixel(16, 16);
  EXPECT_EQ(centre[3], 255);
  // Each colour channel may be off by 8, so red, 0x4c or 76, passes from 68 to 84.
  EXPECT_NEAR(centre[0], 0x4c, 8);
  EXPECT_NEAR(centre[1], 0xff, 8);
  EXPECT_NEAR(centre[2], 0x3a, 8);
}

}  // namespace
