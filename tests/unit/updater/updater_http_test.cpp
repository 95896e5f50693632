// The service over a real connection: a local web server started by the test.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/updater/http_client.h"
#include "shell/self_update.h"
#include "unit/updater/updater_test_support.h"

namespace {

using namespace std::chrono_literals;
using namespace updater_test;
using shell::UpdateErrorKind;

// The download functions and the updater service run here against a local HTTPS server that the
// whole suite shares. Tests write files under the server's root and fetch them below /files/,
// while other paths make the server misbehave on purpose, by stalling or sending a bare status.
// The download helper records chunks and the end callback in the fixture; publish and updater set
// up a manifest and a service that reads it, for tests that go through check, download and
// install. The settings test at the end needs no server.
struct Chunk {
  std::size_t length;
  std::optional<std::uint64_t> total;
};

class UpdaterHttpTest : public ::testing::Test {
 protected:
  // Returning early leaves server_ null, which SetUp takes as the sign to skip, so a build without
  // keys and certificates skips these tests instead of failing them.
  static void SetUpTestSuite() {
    if (!fs::exists(test_pki_dir() / "server.pem") || !fs::exists(test_key_dir() / "update.key")) {
      return;
    }
    root_ = new TempDir();
    server_ = new LocalServer(root_->path(), /*https=*/true);
  }
  static void TearDownTestSuite() {
    // The server goes first because it works on the directory that root_ removes. Deleting null is
    // harmless when the suite was never set up.
    delete server_;
    delete root_;
    server_ = nullptr;
    root_ = nullptr;
  }
  void SetUp() override {
    if (server_ == nullptr) {
      GTEST_SKIP() << "no test authority or key in " << binary_dir() << " (configure a test build)";
    }
    ASSERT_TRUE(server_->running()) << "the test server did not start";
    // The server's certificate comes from a test authority, so the transport has to be given that
    // authority's certificate.
    transport_.ca_pem = read_file(test_pki_dir() / "ca.pem");
  }

  static fs::path root() { return root_->path(); }
  static std::string url(const std::string& path) { return server_->url(path); }

  // The body of `path`, or the download's error.
  shell::Result<std::string, shell::UpdateError> download(const std::string& path) {
    // Cleared for every call, so a test that downloads several times sees the chunks and the end
    // of the last one only.
    chunks_.clear();
    ends_ = 0;
    std::string body;
    const auto done = shell::updater::download_body(
        url(path),
        [&](const char* data, std::size_t length) -> shell::Result<void, shell::UpdateError> {
          body.append(data, length);
          // An empty result tells the download that the bytes were taken and that it may go on.
          return {};
        },
        [&](std::size_t n, std::optional<std::uint64_t> t) {
          chunks_.push_back({n, t});
        },
        [&] { ++ends_; }, transport_);
    if (!done) {
      return done.error();
    }
    return body;
  }

  std::uint64_t received() const {
    std::uint64_t sum = 0;
    for (const auto& chunk : chunks_) {
      sum += chunk.length;
    }
    return sum;
  }

  // A release description for `version` whose archive is root()/<archive> with `signature`.
  void publish(const std::string& version, const std::string& archive,
               const std::string& signature) {
    // The address is always built below /files/ on the local server, and the entry is filed under
    // the target of the machine running the test, because check looks up that one.
    nlohmann::json manifest{{"version", version},
                            {"notes", "Fixes"},
                            {"published", "2024-05-01T12:00:00Z"},
                            {"platforms",
                             {{shell::current_update_target(),
                               {{"url", url("/files/" + archive)}, {"signature", signature}}}}}};
    write_file(root() / "latest.json", manifest.dump());
  }

  shell::Updater updater(const std::string& endpoint) {
    const nlohmann::json settings{{"endpoints", {endpoint}},
                                  {"pubkey", base64(read_file(test_key_dir() / "update.pub"))},
                                  {"requireSignedVersion", true}};
    auto made = shell::Updater::from_settings(settings, shell::Version(1, 1, 5),
                                              read_file(test_pki_dir() / "ca.pem"));
    // There is no service to return when the settings are refused, so the reason is recorded
    // before the program is ended.
    if (!made) {
      ADD_FAILURE() << made.error().text;
      std::abort();
    }
    return std::move(*made);
  }

  // Static, because the suite's set-up runs without a fixture object and gtest makes a new object
  // for each test. The members below start fresh every time.
  static inline TempDir* root_ = nullptr;
  static inline LocalServer* server_ = nullptr;
  shell::updater::Transport transport_;
  std::vector<Chunk> chunks_;
  int ends_ = 0;
};

std::string sized_content(std::size_t size) {
  std::string content(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    // The values run 0, 131, 11 and so on, and repeat after 251 bytes. That length shares no
    // factor with a power of two, so a lost or swapped block of such a size would change the
    // content.
    content[i] = static_cast<char>((i * 131) % 251);
  }
  return content;
}

TEST_F(UpdaterHttpTest, DownloadReportsEveryChunkWithTheAnnouncedTotalThenTheEnd) {
  // This is 3145745 bytes, large enough to arrive in several pieces and not a multiple of a round
  // buffer size.
  const std::string content = sized_content(3 * 1024 * 1024 + 17);
  write_file(root() / "big.bin", content);
  const auto result = download("/files/big.bin");
  ASSERT_TRUE(result.ok()) << result.error().text;
  EXPECT_EQ(*result, content);
  ASSERT_FALSE(chunks_.empty());
  for (const auto& chunk : chunks_) {
    // The total is the length of the whole body and is the same on each call; it does not count
    // down.
    EXPECT_EQ(chunk.total, content.size());
    EXPECT_GT(chunk.length, 0u);
  }
  // Chunk lengths are increments, not running totals, so their sum must be the size of the file.
  EXPECT_EQ(received(), content.size());
  EXPECT_EQ(ends_, 1);
}

TEST_F(UpdaterHttpTest, WithoutAContentLengthThereIsNoTotal) {
  const std::string content = sized_content(200 * 1024);
  write_file(root() / "nolength.bin", content);
  const auto result = download("/nolength/nolength.bin");
  ASSERT_TRUE(result.ok()) << result.error().text;
  EXPECT_EQ(*result, content);
  ASSERT_FALSE(chunks_.empty());
  for (const auto& chunk : chunks_) {
    // Progress must still be reported when the size is unknown, with an empty total rather than a
    // zero.
    EXPECT_FALSE(chunk.total.has_value());
  }
  EXPECT_EQ(received(), content.size());
  EXPECT_EQ(ends_, 1);
}

TEST_F(UpdaterHttpTest, AStatusOutsideTwoHundredsIsTheDownloadError) {
  for (const int status : {404, 500, 403}) {
    SCOPED_TRACE(status);
    const auto result = download("/status/" + std::to_string(status));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, UpdateErrorKind::Http);
    // The text starts with the label of the request, so a failed download reads differently from a
    // failed manifest request.
    EXPECT_EQ(result.error().text,
              "Download request failed with status: " + std::to_string(status));
    EXPECT_TRUE(chunks_.empty()) << "the error page is not the archive";
    EXPECT_EQ(ends_, 0);
  }
}

TEST_F(UpdaterHttpTest, DownloadAsksForOctetStreamAndFollowsRedirects) {
  const auto accept = download("/accept");
  ASSERT_TRUE(accept.ok()) << accept.error().text;
  // The server answers this path with the Accept header it was sent, so the body shows what the
  // client asked for.
  EXPECT_EQ(*accept, "application/octet-stream");

  write_file(root() / "moved.bin", "moved content");
  const auto moved = download("/redirect/moved.bin");
  ASSERT_TRUE(moved.ok()) << moved.error().text;
  EXPECT_EQ(*moved, "moved content");
}

TEST_F(UpdaterHttpTest, AServerOutsideTheTrustStoreIsRefused) {
  // The file does exist, so a missing file cannot be the reason for the failure.
  write_file(root() / "small.bin", "x");
  transport_.ca_pem.clear();  // the system store alone does not know the test authority
  const auto result = download("/files/small.bin");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, UpdateErrorKind::Network) << result.error().text;
  EXPECT_TRUE(chunks_.empty());
}

// The download refuses plain HTTP itself and reports it as Network. The same kind of address is a
// Manifest error in a release description and a Settings error among the endpoints.
TEST_F(UpdaterHttpTest, PlainHttpIsRefused) {
  const auto result = shell::updater::download_body(
      "http://127.0.0.1:9/files/small.bin",
      [](const char*, std::size_t) -> shell::Result<void, shell::UpdateError> { return {}; },
      nullptr, nullptr, transport_);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, UpdateErrorKind::Network) << result.error().text;
}

TEST_F(UpdaterHttpTest, TheManifestRequestEndsAtItsTimeLimit) {
  // The limit of 300 ms is far below the time this path takes to answer. The label passed in
  // becomes the start of the error text.
  const auto result =
      shell::updater::fetch_text(url("/slow/3"), 300ms, 1024, "Manifest request", transport_);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, UpdateErrorKind::Timeout) << result.error().text;
  EXPECT_EQ(result.error().text, "Manifest request timed out after 300 ms");
}

TEST_F(UpdaterHttpTest, CheckDownloadAndInstallASignedRelease) {
  TempDir work;
  const fs::path archive = root() / "release-1.2.0.tar.gz";
  const auto bytes = make_tar_gz(bundle_entries("Pellora.app", "new"));
  write_file(archive, std::string(bytes.begin(), bytes.end()));
  const auto signature = minisign_sign(test_key_dir() / "update.key", archive,
                                       "timestamp:1700000000\tversion:1.2.0", false);
  // The manifest carries the signature, so the archive has to be written and signed before this
  // call.
  publish("1.2.0", archive.filename().string(), signature);

  const auto service = updater(url("/files/latest.json"));
  const auto found = service.check(10s);
  ASSERT_TRUE(found.ok()) << found.error().text;
  ASSERT_TRUE(found->has_value());
  const shell::Update update = **found;
  EXPECT_EQ(update.version, "1.2.0");
  EXPECT_EQ(update.current_version, "1.1.5");

  const fs::path bundle = work.path() / "Pellora.app";
  make_bundle(bundle, "old");
  int ends = 0;
  std::uint64_t received_bytes = 0;
  // The body goes to a hidden file beside the bundle, never to memory; it is gone afterwards.
  std::vector<std::string> beside;
  const auto installed = service.download_and_install(
      update,
      [&](std::size_t n, std::optional<std::uint64_t>) {
        received_bytes += n;
        // The directory is listed while the body is arriving, because the hidden file exists only
        // during the work. The last entry noted must show the full size, which means a chunk is
        // written before it is reported.
        for (const auto& item : fs::directory_iterator(work.path())) {
          const auto name = item.path().filename().string();
          if (name != "Pellora.app") {
            beside.push_back(name + " " + std::to_string(fs::file_size(item.path())));
          }
        }
      },
      [&] { ++ends; }, bundle, "app");
  ASSERT_TRUE(installed.ok()) << installed.error().text;
  EXPECT_EQ(received_bytes, bytes.size());
  EXPECT_EQ(ends, 1);
  // Running the bundle shows that the archive was unpacked and put in place, not merely
  // downloaded.
  EXPECT_EQ(run_bundle(bundle), "new");
  ASSERT_FALSE(beside.empty());
  EXPECT_TRUE(beside.back().starts_with(".Pellora.app.update-")) << beside.back();
  EXPECT_TRUE(beside.back().ends_with(".download " + std::to_string(bytes.size())))
      << beside.back();
  // After a success only the bundle may remain; a leftover download would fail here.
  for (const auto& item : fs::directory_iterator(work.path())) {
    EXPECT_EQ(item.path().filename(), "Pellora.app") << "left behind: " << item.path();
  }
}

TEST_F(UpdaterHttpTest, ATamperedArchiveIsASignatureErrorAfterTheEndOfTheBody) {
  const fs::path archive = root() / "release-tampered.tar.gz";
  auto bytes = make_tar_gz(bundle_entries("Pellora.app", "new"));
  write_file(archive, std::string(bytes.begin(), bytes.end()));
  const auto signature =
      minisign_sign(test_key_dir() / "update.key", archive, "version:1.3.0", false);
  // The signature was made over the original bytes. Flipping one bit in the middle keeps the
  // length, so the transfer itself completes and only verification can notice.
  bytes[bytes.size() / 2] = static_cast<std::uint8_t>(bytes[bytes.size() / 2] ^ 0x40);
  write_file(archive, std::string(bytes.begin(), bytes.end()));
  publish("1.3.0", archive.filename().string(), signature);

  const auto service = updater(url("/files/latest.json"));
  const auto found = service.check(10s);
  ASSERT_TRUE(found.ok()) << found.error().text;
  ASSERT_TRUE(found->has_value());
  int ends = 0;
  TempDir work;
  make_bundle(work.path() / "Pellora.app", "old");
  const auto result =
      service.download(**found, work.path() / "Pellora.app", nullptr, [&] { ++ends; });
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().is_signature_error()) << result.error().text;
  // The end callback reports the end of the body, not success, so it runs once even though the
  // signature is then refused.
  EXPECT_EQ(ends, 1);
  for (const auto& item : fs::directory_iterator(work.path())) {
    EXPECT_EQ(item.path().filename(), "Pellora.app") << "left behind: " << item.path();
  }

  // install checks on its own too.
  TempDir elsewhere;
  // The altered bytes are handed to install directly, from another directory, as if the download
  // had let them through.
  const auto file = archive_file(bytes, elsewhere.path());
  const auto installed = service.install(**found, file, work.path() / "Pellora.app", "app");
  ASSERT_FALSE(installed.ok());
  EXPECT_TRUE(installed.error().is_signature_error());
  // The refusal comes before the bundle is touched, so the old program must still run.
  EXPECT_EQ(run_bundle(work.path() / "Pellora.app"), "old");
}

// The three failures are a refused request, a body that is not JSON, and an answer that comes too
// late. Each has its own kind, so a caller can tell them apart without reading the text.
TEST_F(UpdaterHttpTest, CheckErrorsNameWhatFailed) {
  write_file(root() / "garbage.json", "{ not json");
  const auto missing = updater(url("/status/404")).check(10s);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, UpdateErrorKind::Http);
  EXPECT_EQ(missing.error().text, "Manifest request failed with status: 404");
  const auto garbage = updater(url("/files/garbage.json")).check(10s);
  ASSERT_FALSE(garbage.ok());
  EXPECT_EQ(garbage.error().kind, UpdateErrorKind::Manifest);
  const auto late = updater(url("/slow/3")).check(300ms);
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().kind, UpdateErrorKind::Timeout);
}

TEST_F(UpdaterHttpTest, TwoDifferentLengthsEndTheDownloadAtOnce) {
  // The server keeps the connection open far longer than the test may take; the stall limit is
  // the standard one, so only the conflict itself can end the download with this text.
  const auto result = download("/twolengths/50");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, UpdateErrorKind::Network) << result.error().text;
  EXPECT_EQ(result.error().text,
            "Download request failed: the response announces two different lengths");
  EXPECT_EQ(ends_, 0);
}

TEST_F(UpdaterHttpTest, ADownloadThatReceivesNothingEndsAtTheStallLimit) {
  transport_.stall_limit = 700ms;
  // The server sends 10 bytes and then goes silent while keeping the connection open. The silence
  // must end the download, and the bytes that did arrive stay reported.
  const auto result = download("/stall/20");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, UpdateErrorKind::Network) << result.error().text;
  EXPECT_EQ(result.error().text, "Download request failed: nothing was received for 700 ms");
  EXPECT_EQ(received(), 10u) << "what came before the stall was reported";
  EXPECT_EQ(ends_, 0);
}

TEST_F(UpdaterHttpTest, AMovingDownloadHasNoTimeLimit) {
  // 15 bytes over about 3 s, each within the 1-second stall limit.
  transport_.stall_limit = 1s;
  // The whole transfer takes about three times the limit, with gaps of about 0.2 s. It can succeed
  // only if the limit starts again whenever data arrives.
  const auto result = download("/trickle/15");
  ASSERT_TRUE(result.ok()) << result.error().text;
  EXPECT_EQ(*result, std::string(15, 'z'));
  EXPECT_EQ(ends_, 1);
}

TEST_F(UpdaterHttpTest, TheServiceKeepsItsStallLimitForDownloads) {
  // The address becomes /files/../stall/20, which resolves to the stalling path. The signature is
  // a filler that is not reached, since the body never completes.
  publish("1.4.0", "../stall/20", "c2ln");
  const auto service = updater(url("/files/latest.json")).with_stall_limit(700ms);
  const auto found = service.check(10s);
  ASSERT_TRUE(found.ok()) << found.error().text;
  ASSERT_TRUE(found->has_value());
  TempDir work;
  make_bundle(work.path() / "Pellora.app", "old");
  const auto result = service.download(**found, work.path() / "Pellora.app", nullptr, nullptr);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text, "Download request failed: nothing was received for 700 ms");
  // A failed transfer must clean up too: the partial file beside the bundle has to be gone.
  for (const auto& item : fs::directory_iterator(work.path())) {
    EXPECT_EQ(item.path().filename(), "Pellora.app") << "left behind: " << item.path();
  }
}

TEST_F(UpdaterHttpTest, TheSameOrAnOlderVersionIsNoUpdate) {
  for (const std::string version : {"1.1.5", "1.0.0"}) {
    SCOPED_TRACE(version);
    // The archive named here is never written. That does no harm, because check reads only the
    // manifest and stops when the version is not newer.
    publish(version, "none.tar.gz", "c2ln");
    const auto found = updater(url("/files/latest.json")).check(10s);
    ASSERT_TRUE(found.ok()) << found.error().text;
    EXPECT_FALSE(found->has_value());
  }
}

TEST(UpdaterSettings, BadSettingsAreErrors) {
  // A well-formed key file made of filler: 2 + 8 + 32 = 42 bytes under a comment line. Settings
  // are checked for form only, so no real key is needed.
  const std::string key = base64("untrusted comment: k\n" +
                                 base64("Ed" + std::string(8, 'i') + std::string(32, 'k')) + "\n");
  const nlohmann::json good{{"endpoints", {"https://example.test/latest.json"}},
                            {"pubkey", key},
                            {"requireSignedVersion", true}};
  const auto made = shell::Updater::from_settings(good, shell::Version(1, 1, 5));
  ASSERT_TRUE(made.ok()) << made.error().text;
  EXPECT_TRUE(made->require_signed_version());
  EXPECT_EQ(made->endpoints(), std::vector<std::string>{"https://example.test/latest.json"});

  // Copies the good settings and alters one member, so a refusal can be traced to that member.
  const auto changed = [&](const char* member, nlohmann::json value) {
    auto settings = good;
    // A discarded value marks a member to be removed. Null would not do as the mark, because it is
    // a value that settings can really contain.
    if (value.is_discarded()) {
      settings.erase(member);
    } else {
      settings[member] = std::move(value);
    }
    return settings;
  };
  const nlohmann::json removed = nlohmann::json(nlohmann::json::value_t::discarded);
  const std::vector<std::pair<const char*, nlohmann::json>> cases{
      {"not an object", nlohmann::json::array()},
      {"no endpoints", changed("endpoints", removed)},
      {"empty endpoints", changed("endpoints", nlohmann::json::array())},
      {"endpoint not text", changed("endpoints", {1})},
      {"http endpoint", changed("endpoints", {"http://example.test/latest.json"})},
      {"not an address", changed("endpoints", {"latest.json"})},
      {"no pubkey", changed("pubkey", removed)},
      {"pubkey not base64", changed("pubkey", "%%%")},
      {"pubkey of another form", changed("pubkey", base64("just a line"))},
      {"requireSignedVersion not boolean", changed("requireSignedVersion", "yes")},
  };
  for (const auto& [name, settings] : cases) {
    SCOPED_TRACE(name);
    const auto result = shell::Updater::from_settings(settings, shell::Version(1, 1, 5));
    ASSERT_FALSE(result.ok());
    // The kind is the same for all of these, whether the fault lies in the endpoints, the key or
    // the flag.
    EXPECT_EQ(result.error().kind, UpdateErrorKind::Settings) << result.error().text;
  }
}

}  // namespace
