// Unpacking update archives: what lands in the new folder, and what is refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/updater/bundle_install.h"
#include "unit/updater/updater_test_support.h"

namespace {

using namespace updater_test;
using K = Entry::Kind;

// Builds small tar.gz archives in memory, unpacks them into a staging folder with
// unpack_bundle_archive, and judges the outcome by the files on disk or by the error text. The
// cases share dir_, a temporary directory, and into_, the staging folder two levels below it. An
// archive usually starts from bundle_entries, a complete runnable bundle, with the entry under
// test appended, so that entry decides between success and refusal. Tests that unpack several
// times must empty and recreate into_ before each round, because a refused archive can leave
// behind what was unpacked before the refusal.
class BundleArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two levels deep, so that a name such as "../x" would land in dir_/work, where
    // written_outside() still finds it.
    into_ = dir_.path() / "work" / "staging";
    fs::create_directories(into_);
  }

  // Everything below dir_ except the staging folder and what lies in it.
  std::vector<std::string> written_outside() const {
    std::vector<std::string> found;
    for (auto it = fs::recursive_directory_iterator(dir_.path());
         it != fs::recursive_directory_iterator(); ++it) {
      // fs::relative resolves links first, so a link inside the staging folder that points out of
      // it is reported too. Paths outside start with "..", as "../x" does for dir_/work/x.
      const auto relative = fs::relative(it->path(), into_);
      if (relative.empty() || *relative.begin() == "..") {
        // The "work" folder also yields "..", but SetUp made it, so it does not count as a
        // finding.
        if (it->path() != into_ && it->path() != into_.parent_path()) {
          found.push_back(it->path().string());
        }
      }
    }
    return found;
  }

  TempDir dir_;
  fs::path into_;
};

TEST_F(BundleArchiveTest, UnpacksTheBundleWithModesAndInnerLinks) {
  auto entries = bundle_entries("Pellora.app", "new");
  entries.push_back({K::Directory, "Pellora.app/Contents/Resources/", "", 0755});
  // The mode carries the set-user-id bit (04000) on purpose; the stat below expects only 0755 to
  // remain.
  entries.push_back({K::File, "Pellora.app/Contents/Resources/data", "payload", 04755});
  entries.push_back({K::Symlink, "Pellora.app/Contents/Current", "MacOS", 0777});
  // A link's target counts from the link's own folder: from Contents/MacOS, "../Resources/data" is
  // Contents/Resources/data.
  entries.push_back({K::Symlink, "Pellora.app/Contents/MacOS/data", "../Resources/data", 0777});
  // From Contents, ".." is Pellora.app itself, the highest place a link may reach. The same target
  // one level up, at Pellora.app/l, is refused in RefusesEntriesThatReachOutside.
  entries.push_back({K::Symlink, "Pellora.app/Contents/Top", "..", 0777});
  entries.push_back(
      {K::Hardlink, "Pellora.app/Contents/MacOS/copy", "Pellora.app/Contents/Info.txt"});
  const auto archive = make_tar_gz(entries);

  const auto result = shell::updater::unpack_bundle_archive(archive, into_);
  ASSERT_TRUE(result.ok()) << result.error().text;
  const fs::path bundle = *result;
  EXPECT_EQ(bundle, into_ / "Pellora.app");
  EXPECT_EQ(run_bundle(bundle), "new");
  EXPECT_EQ(read_file(bundle / "Contents/MacOS/data"), "payload");
  EXPECT_EQ(read_file(bundle / "Contents/Current/app"), read_file(bundle / "Contents/MacOS/app"));
  EXPECT_EQ(read_file(bundle / "Contents/MacOS/copy"), "new\n");
  struct stat info {};
  // The mask 07777 keeps the set-user-id, set-group-id and sticky bits along with the permissions,
  // so a surviving special bit would show as 04755.
  ASSERT_EQ(::stat((bundle / "Contents/Resources/data").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u) << "the set-user-id bit is dropped";
  EXPECT_TRUE(written_outside().empty());
}

TEST_F(BundleArchiveTest, AcceptsNamesWithADotPrefixAndARootEntry) {
  // "./" names the staging folder itself. It must not count as the single top folder, or App.app
  // would be refused as a second one.
  std::vector<Entry> entries{{K::Directory, "./", "", 0755}};
  for (auto entry : bundle_entries("App.app", "dotted")) {
    entry.name = "./" + entry.name;
    entries.push_back(entry);
  }
  const auto result = shell::updater::unpack_bundle_archive(make_tar_gz(entries), into_);
  ASSERT_TRUE(result.ok()) << result.error().text;
  EXPECT_EQ(run_bundle(*result), "dotted");
}

TEST_F(BundleArchiveTest, RefusesEntriesThatReachOutside) {
  // This target lies inside dir_, so if the absolute name were followed, the file would show up in
  // both checks below and go away with the temporary directory.
  const std::string absolute = (dir_.path() / "absolute-target").string();
  struct Case {
    const char* name;
    Entry entry;
  };
  // The boundary is the bundle, not the staging folder. From Pellora.app/Contents, "../../outside"
  // climbs to Pellora.app and then to staging, ending beside the bundle, and is refused.
  // "Contents/../../x" seen from Pellora.app ends there as well, although its first step goes
  // down.
  const std::vector<Case> cases{
      {"climbing name", {K::File, "../x", "evil"}},
      {"climbing inside the bundle", {K::File, "Pellora.app/Contents/../../x", "evil"}},
      {"absolute name", {K::File, absolute, "evil"}},
      {"absolute link", {K::Symlink, "Pellora.app/Contents/l", "/etc"}},
      {"link climbing out", {K::Symlink, "Pellora.app/Contents/l", "../../outside"}},
      {"link climbing after a step down", {K::Symlink, "Pellora.app/l", "Contents/../../x"}},
      {"link to the parent of the bundle", {K::Symlink, "Pellora.app/l", ".."}},
      {"hard link outside", {K::Hardlink, "Pellora.app/Contents/h", "/etc/passwd"}},
      {"hard link climbing", {K::Hardlink, "Pellora.app/Contents/h", "../x"}},
      {"hard link to nothing earlier", {K::Hardlink, "Pellora.app/Contents/h", "Pellora.app/z"}},
      {"character device", {K::CharDevice, "Pellora.app/Contents/null", ""}},
      {"fifo", {K::Fifo, "Pellora.app/Contents/pipe", ""}},
      {"second top folder", {K::File, "Other.app/x", "evil"}},
      {"top-level file", {K::File, "Pellora.app", "evil"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(into_);
    fs::create_directories(into_);
    auto entries = bundle_entries("Pellora.app", "new");
    // The bundle's own entries already hold this path as a folder, so they are dropped: the
    // refusal must come from a plain file at the top, not from a clash with them.
    if (c.entry.name == "Pellora.app") {
      entries.clear();
    }
    entries.push_back(c.entry);
    const auto result = shell::updater::unpack_bundle_archive(make_tar_gz(entries), into_);
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().text.find("refused"), std::string::npos) << result.error().text;
    EXPECT_TRUE(written_outside().empty());
    EXPECT_FALSE(fs::exists(absolute));
  }
}

TEST_F(BundleArchiveTest, RefusesWritingThroughALinkOfTheArchive) {
  auto entries = bundle_entries("Pellora.app", "new");
  // The link itself stays inside, but nothing may be written below it.
  entries.push_back({K::Symlink, "Pellora.app/Contents/l", "MacOS", 0777});
  // Followed through the link, this name would be Contents/MacOS/app and replace the bundle's
  // program, even though link and target both lie inside the bundle.
  entries.push_back({K::File, "Pellora.app/Contents/l/app", "#!/bin/sh\necho replaced\n", 0755});
  const auto result = shell::updater::unpack_bundle_archive(make_tar_gz(entries), into_);
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().text.find("below a link"), std::string::npos) << result.error().text;
}

TEST_F(BundleArchiveTest, RefusesAPathGivenTwice) {
  auto entries = bundle_entries("Pellora.app", "new");
  // bundle_entries already contains this path. The second entry must neither win nor be skipped
  // silently; the whole archive is refused.
  entries.push_back({K::File, "Pellora.app/Contents/MacOS/app", "#!/bin/sh\necho other\n", 0755});
  const auto result = shell::updater::unpack_bundle_archive(make_tar_gz(entries), into_);
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().text.find("twice"), std::string::npos) << result.error().text;
}

TEST_F(BundleArchiveTest, DamagedOrEmptyArchivesAreErrors) {
  auto archive = make_tar_gz(bundle_entries("Pellora.app", "new"));
  // No bytes, bytes that are no archive, a valid archive cut in half, and a well-formed archive
  // without entries. The last one can be read to its end, yet it holds no bundle, so it is an
  // error too.
  const std::vector<std::vector<std::uint8_t>> cases{
      {},
      to_bytes("not an archive at all"),
      std::vector<std::uint8_t>(archive.begin(),
                                archive.begin() + static_cast<std::ptrdiff_t>(archive.size() / 2)),
      make_tar_gz({}),
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    fs::remove_all(into_);
    fs::create_directories(into_);
    EXPECT_FALSE(shell::updater::unpack_bundle_archive(cases[i], into_).ok());
  }
}

}  // namespace

namespace {

TEST_F(BundleArchiveTest, NobodyButTheOwnerMayChangeWhatIsUnpacked) {
  struct Case {
    const char* name;
    Entry::Kind kind;
    unsigned mode;
    unsigned expected;
  };
  // The special bits and the write bit for others go, and the rest stays: 01777 becomes 0775 and
  // 0666 becomes 0664. Group write is kept, so under a common umask of 022 the last row holds only
  // if the mode is set explicitly, as creating the file alone would give 0644.
  const std::vector<Case> cases{
      {"a sticky world-writable folder", K::Directory, 01777, 0775},
      {"a world-writable folder", K::Directory, 0777, 0775},
      {"a world-writable file", K::File, 0666, 0664},
      {"a world-writable program", K::File, 0777, 0775},
      {"a set-group-id program", K::File, 02755, 0755},
      {"an ordinary file", K::File, 0644, 0644},
      {"a group-writable file", K::File, 0664, 0664},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(into_);
    fs::create_directories(into_);
    auto entries = bundle_entries("Pellora.app", "new");
    entries.push_back(
        {c.kind, std::string("Pellora.app/Contents/item") + (c.kind == K::Directory ? "/" : ""), "",
         c.mode});
    const auto result = shell::updater::unpack_bundle_archive(make_tar_gz(entries), into_);
    ASSERT_TRUE(result.ok()) << result.error().text;
    struct stat info {};
    ASSERT_EQ(::lstat((*result / "Contents/item").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.expected) << std::oct << (info.st_mode & 07777);
  }
}

TEST_F(BundleArchiveTest, TheUnpackedSizeIsCapped) {
  const auto with_files = [](std::vector<std::size_t> sizes) {
    auto entries = bundle_entries("Pellora.app", "new");
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      entries.push_back({K::File, "Pellora.app/Contents/blob" + std::to_string(i),
                         std::string(sizes[i], '\0'), 0644});
    }
    return make_tar_gz(entries);
  };
  // The bundle's own files count towards the limit as well, so their size is added to it. Indexes
  // 3 and 4 are the entries with content; a change to bundle_entries that adds content or reorders
  // entries must be followed here.
  const std::uint64_t program = bundle_entries("Pellora.app", "new")[3].content.size() +
                                bundle_entries("Pellora.app", "new")[4].content.size();
  struct Case {
    const char* name;
    std::vector<std::size_t> sizes;
    bool accepted;
  };
  // The limit leaves 1000 bytes for the blobs: 600 + 400 just fits, while 600 + 401 goes one byte
  // over in blob1.
  const std::vector<Case> cases{
      {"exactly the limit", {600, 400}, true},
      {"one byte more", {600, 401}, false},
      {"one large file", {5000}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(into_);
    fs::create_directories(into_);
    // A few hundred bytes of archive stand for many times as much on disk.
    const auto result =
        shell::updater::unpack_bundle_archive(with_files(c.sizes), into_, program + 1000);
    if (c.accepted) {
      EXPECT_TRUE(result.ok()) << result.error().text;
      continue;
    }
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, shell::UpdateErrorKind::Other);
    EXPECT_NE(result.error().text.find("beyond " + std::to_string(program + 1000) + " bytes"),
              std::string::npos)
        << result.error().text;
    // blob1 is the entry that crosses the limit in the 600 + 401 case. An empty file may have been
    // created for it, but no data may be in it.
    EXPECT_FALSE(fs::exists(into_ / "Pellora.app/Contents/blob1") &&
                 fs::file_size(into_ / "Pellora.app/Contents/blob1") > 0)
        << "the entry beyond the limit is not written";
  }
  // Pins the shared limit to 2 GiB, 2,147,483,648 bytes.
  EXPECT_EQ(shell::kMaxUnpackedBytes, std::uint64_t{2} << 30);
}

TEST_F(BundleArchiveTest, TheNumberOfEntriesIsCapped) {
  // Empty files: no data to count against the size limit, but an inode each.
  const auto with_empty_files = [](std::size_t total) {
    auto entries = bundle_entries("Pellora.app", "new");
    // Counting starts after the bundle's own entries, so the number in a name is the entry's index
    // in the archive: with a total of 51 the last one is e50.
    for (std::size_t i = entries.size(); i < total; ++i) {
      entries.push_back({K::File, "Pellora.app/Contents/e" + std::to_string(i), "", 0644});
    }
    return make_tar_gz(entries);
  };
  constexpr std::size_t kLimit = 50;
  const auto at_limit = shell::updater::unpack_bundle_archive(with_empty_files(kLimit), into_,
                                                              shell::kMaxUnpackedBytes, kLimit);
  EXPECT_TRUE(at_limit.ok()) << at_limit.error().text;
  // Without this, the e49 of the first unpacking would satisfy the last existence check by itself.
  fs::remove_all(into_);
  fs::create_directories(into_);
  const auto beyond = shell::updater::unpack_bundle_archive(with_empty_files(kLimit + 1), into_,
                                                            shell::kMaxUnpackedBytes, kLimit);
  ASSERT_FALSE(beyond.ok());
  EXPECT_EQ(beyond.error().kind, shell::UpdateErrorKind::Other);
  EXPECT_NE(beyond.error().text.find("the 50 entries"), std::string::npos) << beyond.error().text;
  // With a limit of 50, e49 is the fiftieth entry and is written; e50 is the fifty-first and is
  // not.
  EXPECT_FALSE(fs::exists(into_ / "Pellora.app/Contents" / ("e" + std::to_string(kLimit))))
      << "the entry beyond the limit is not written";
  EXPECT_TRUE(fs::exists(into_ / "Pellora.app/Contents" / ("e" + std::to_string(kLimit - 1))));

  EXPECT_EQ(shell::kMaxArchiveEntries, 100'000U);
}

TEST_F(BundleArchiveTest, UnpacksFromAnOpenFileAsFromMemory) {
  const auto bytes = make_tar_gz(bundle_entries("Pellora.app", "from a file"));
  const auto file = archive_file(bytes, dir_.path());
  // Both rounds use the same open file. If unpacking went on from where the previous round stopped
  // reading, the second round would fail.
  for (int round = 0; round < 2; ++round) {  // each read starts at the beginning
    SCOPED_TRACE(round);
    fs::remove_all(into_);
    fs::create_directories(into_);
    const auto result = shell::updater::unpack_bundle_archive(file, into_);
    ASSERT_TRUE(result.ok()) << result.error().text;
    EXPECT_EQ(run_bundle(*result), "from a file");
  }
}

}  // namespace
