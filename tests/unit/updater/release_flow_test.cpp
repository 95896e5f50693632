// scripts/package makes what the updater accepts: the description, the archive and a signature
// that names the packaged version.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/updater/bundle_install.h"
#include "core/updater/manifest.h"
#include "core/updater/minisign.h"
#include "shell/self_update.h"
#include "unit/updater/updater_test_support.h"

namespace {

using namespace updater_test;

// One release goes the whole way from the packaging script to an installed bundle, without a
// server: the script's output directory stands in for the download. The manifest it wrote must
// offer the update, the signature in that manifest must verify the archive beside it, and those
// same bytes must then replace an older bundle. This shows that the script and the updater agree
// on file names, signature form and version text.
TEST(ReleaseFlow, PackagedReleaseIsOfferedVerifiedAndInstalled) {
  const fs::path key = test_key_dir() / "update.key";
  if (!fs::exists(key) || run({"minisign", "-v"}).status != 0) {
    GTEST_SKIP() << "needs the test key pair of a test build and the minisign program";
  }
  TempDir dir;
  const fs::path build = dir.path() / "build";
  make_bundle(build / "Pellora.app", "packaged");
  // The bundle made for the test has its executable under the name app. The copy adds one named
  // pellora, and app stays because the install step and run_bundle use it at the end.
  fs::copy_file(build / "Pellora.app/Contents/MacOS/app",
                build / "Pellora.app/Contents/MacOS/pellora");
  const fs::path out = dir.path() / "channel";
  const auto packaged =
      run({std::string(PELLORA_SOURCE_DIR) + "/scripts/package", "--key", key.string(), "--build",
           build.string(), "--version", "7.8.9-beta.2", "--notes", "Faster\nSafer", "--out",
           out.string(), "--base-url", "https://localhost/downloads/mac/"});
  ASSERT_EQ(packaged.status, 0) << packaged.output;

  const auto manifest = read_file(out / "latest.json");
  const auto current = shell::Version::parse("1.1.5").value();
  const auto offered =
      shell::updater::update_from_manifest(manifest, current, shell::current_update_target());
  ASSERT_TRUE(offered.ok()) << offered.error().text;
  ASSERT_TRUE(offered->has_value());
  const auto& update = **offered;
  EXPECT_EQ(update.version, "7.8.9-beta.2");
  EXPECT_EQ(update.notes, "Faster\nSafer");
  // The archive name joins the version and the target, and the download address is the base
  // address followed by that name.
  const std::string name = "Pellora-7.8.9-beta.2-" + shell::current_update_target() + ".app.tar.gz";
  EXPECT_EQ(update.download_url, "https://localhost/downloads/mac/" + name);

  const auto key_file =
      shell::updater::parse_public_key_file(read_file(test_key_dir() / "update.pub"));
  ASSERT_TRUE(key_file.ok());
  const auto archive = to_bytes(read_file(out / name));
  // The flag is true, so this passes only if the script put version:7.8.9-beta.2 into the trusted
  // comment.
  const auto verified =
      shell::updater::verify_archive(archive, update.signature, *key_file, {update.version, true});
  EXPECT_TRUE(verified.ok()) << verified.error().text;
  // The same archive offered as another version is refused.
  EXPECT_FALSE(
      shell::updater::verify_archive(archive, update.signature, *key_file, {"7.8.10", true}).ok());

  const fs::path installed = dir.path() / "Applications" / "Pellora.app";
  make_bundle(installed, "old");
  shell::updater::InstallSteps steps;
  const auto result = shell::updater::install_bundle(archive, installed, steps, {"app"});
  ASSERT_TRUE(result.ok()) << result.error().text;
  // The old bundle would answer old, so this answer proves that the packaged content took its
  // place.
  EXPECT_EQ(run_bundle(installed), "packaged");
}

}  // namespace
