// Installing in place: a failure or a crash at any step leaves a runnable bundle at its path.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "core/updater/bundle_install.h"
#include "unit/updater/updater_test_support.h"

namespace {

using namespace updater_test;
using shell::FileSystemErrorKind;
using shell::UpdateErrorKind;

// The test bundles' program is Contents/MacOS/app.
const shell::updater::InstallRequirements kApp{"app"};

// Installs a "new" bundle over an "old" one with install_bundle, then runs what lies at the
// bundle's path to learn which of the two is there. These values name the points where
// FaultySteps, passed in place of the real file system steps, can report a failure or end the
// process. Each install takes either the exchange path or, where exchanging is not supported, the
// path with renames. The later tests lay out folders and downloads of interrupted installs and
// check which ones remove_update_leftovers deletes, going by name, process id and lock.
enum class Step {
  CreateDirectory,
  Unpack,
  Exchange,
  RenameAside,
  RenameIntoPlace,
  RenameBack,
  Cleanup
};

const char* step_name(Step step) {
  switch (step) {
    case Step::CreateDirectory:
      return "create_directory";
    case Step::Unpack:
      return "unpack";
    case Step::Exchange:
      return "exchange";
    case Step::RenameAside:
      return "rename_aside";
    case Step::RenameIntoPlace:
      return "rename_into_place";
    case Step::RenameBack:
      return "rename_back";
    case Step::Cleanup:
      return "cleanup";
  }
  // Reached only for a value outside the enumerators. Leaving out a default case lets compilers
  // that check switches point out an enumerator without a name.
  return "?";
}

// The real steps, except that chosen ones fail (or end the process right after they ran).
class FaultySteps : public shell::updater::InstallSteps {
 public:
  // A list, because some steps are reached only after another has failed: RenameBack runs only
  // once RenameIntoPlace has gone wrong.
  std::vector<Step> failing;
  // Ends the whole process, so it is set only inside the child process of a death test.
  std::optional<Step> crash_after;
  // When false, exchange() reports not_supported without touching the disk, which sends the
  // installation down the path with renames.
  bool exchange_supported = true;
  // What a failing step returns, except for unpack, which has an error of its own.
  std::error_code failure = std::make_error_code(std::errc::permission_denied);
  std::vector<Step> ran;

  std::error_code create_directory(const fs::path& path) override {
    return step(Step::CreateDirectory, [&] { return InstallSteps::create_directory(path); });
  }
  shell::Result<fs::path, shell::UpdateError> unpack(const shell::updater::ArchiveSource& archive,
                                                     const fs::path& into,
                                                     std::uint64_t max_unpacked_bytes) override {
    // Follows the same order as step() below, written out because unpack returns a Result instead
    // of an error code.
    ran.push_back(Step::Unpack);
    if (fails(Step::Unpack)) {
      // The kind is Other, not FileSystem, so the test of failed steps leaves Unpack out of its
      // check for permission errors.
      return shell::UpdateError{UpdateErrorKind::Other, "injected unpack failure"};
    }
    auto result = InstallSteps::unpack(archive, into, max_unpacked_bytes);
    crash_if(Step::Unpack);
    return result;
  }
  std::error_code exchange(const fs::path& a, const fs::path& b) override {
    // Answered before step(), so a missing exchange is neither a failure listed in `failing` nor a
    // point to crash at.
    if (!exchange_supported) {
      return std::make_error_code(std::errc::not_supported);
    }
    return step(Step::Exchange, [&] { return InstallSteps::exchange(a, b); });
  }
  std::error_code rename(const fs::path& from, const fs::path& to) override {
    // All renames arrive through this one method, so the call's number tells them apart: first the
    // old bundle aside, then the new one into place, then the old one back. The count is never
    // reset, so each installation needs a fresh FaultySteps, or its first rename would be taken
    // for a later step.
    ++renames_;
    const Step which = renames_ == 1   ? Step::RenameAside
                       : renames_ == 2 ? Step::RenameIntoPlace
                                       : Step::RenameBack;
    return step(which, [&] { return InstallSteps::rename(from, to); });
  }
  std::error_code remove_all(const fs::path& path) override {
    return step(Step::Cleanup, [&] { return InstallSteps::remove_all(path); });
  }

 private:
  bool fails(Step s) const { return std::find(failing.begin(), failing.end(), s) != failing.end(); }
  void crash_if(Step s) const {
    if (crash_after == s) {
      // _Exit runs no destructors and no exit handlers, so nothing tidies up, just as after a
      // kill. Code 0 tells the death test that the chosen step was reached.
      std::_Exit(0);
    }
  }
  // An injected failure returns before the real step runs, so a failed step has changed nothing on
  // disk. A crash comes after the real step, so its effect is there to be found.
  template <class F>
  std::error_code step(Step s, F run_step) {
    ran.push_back(s);
    if (fails(s)) {
      return failure;
    }
    const auto code = run_step();
    crash_if(s);
    return code;
  }
  int renames_ = 0;
};

// Tries the swap on two scratch folders, because RENAME_EXCHANGE depends on the kernel and the
// file system. Both paths must exist for it to work, so both are created first.
bool exchange_works_in(const fs::path& folder) {
  fs::create_directories(folder / "a");
  fs::create_directories(folder / "b");
  const bool works = ::renameat2(AT_FDCWD, (folder / "a").c_str(), AT_FDCWD, (folder / "b").c_str(),
                                 RENAME_EXCHANGE) == 0;
  fs::remove_all(folder / "a");
  fs::remove_all(folder / "b");
  return works;
}

class BundleInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The bundle gets a folder of its own inside dir_, so that leftovers() lists only what an
    // installation or a test has put next to it.
    bundle_ = dir_.path() / "Applications" / "Pellora.app";
    make_bundle(bundle_, "old");
    archive_ = make_tar_gz(bundle_entries("Pellora.app", "new"));
  }

  // What the bundle's folder holds besides the bundle.
  std::vector<std::string> leftovers() const {
    // Names come in the directory's own order, which is not specified, so tests that compare whole
    // lists sort them first.
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(bundle_.parent_path())) {
      if (item.path() != bundle_) {
        names.push_back(item.path().filename().string());
      }
    }
    return names;
  }

  TempDir dir_;
  fs::path bundle_;
  std::vector<std::uint8_t> archive_;
};

TEST_F(BundleInstallTest, ReplacesTheBundleAndLeavesNothingBehind) {
  for (const bool exchange : {true, false}) {
    SCOPED_TRACE(exchange ? "atomic exchange" : "two renames");
    make_bundle(bundle_, "old");
    FaultySteps steps;
    steps.exchange_supported = exchange;
    const auto result = shell::updater::install_bundle(archive_, bundle_, steps, kApp);
    ASSERT_TRUE(result.ok()) << result.error().text;
    EXPECT_EQ(run_bundle(bundle_), "new");
    EXPECT_EQ(read_file(bundle_ / "Contents/Info.txt"), "new\n");
    EXPECT_TRUE(leftovers().empty());
    fs::remove_all(bundle_);
  }
}

TEST_F(BundleInstallTest, AcceptsABundlePathWithATrailingSeparator) {
  FaultySteps steps;
  // For a path that ends in a separator, filename() is empty and parent_path() is the bundle
  // itself. The installation must still find the bundle's name and the folder around it.
  const auto result = shell::updater::install_bundle(archive_, bundle_.string() + "/", steps, kApp);
  ASSERT_TRUE(result.ok()) << result.error().text;
  EXPECT_EQ(run_bundle(bundle_), "new");
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(BundleInstallTest, AFailedStepLeavesTheOldBundleRunnable) {
  struct Case {
    std::vector<Step> failing;
    bool exchange_supported;
    bool installed;  // the step's failure comes after the new bundle is in place
  };
  // The rename steps run only when exchanging is not supported, so their rows set the flag to
  // false. Cleanup fails after the new bundle is in place, so the installation still counts as a
  // success.
  const std::vector<Case> cases{
      {{Step::CreateDirectory}, true, false}, {{Step::Unpack}, true, false},
      {{Step::Exchange}, true, false},        {{Step::Cleanup}, true, true},
      {{Step::RenameAside}, false, false},    {{Step::RenameIntoPlace}, false, false},
      {{Step::Cleanup}, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(step_name(c.failing.front())) +
                 (c.exchange_supported ? " (exchange)" : " (renames)"));
    // Clears the whole folder, not just the bundle: a failed cleanup can leave files beside it
    // that would spoil the check for leftovers in the next case.
    fs::remove_all(bundle_.parent_path());
    make_bundle(bundle_, "old");
    FaultySteps steps;
    steps.failing = c.failing;
    steps.exchange_supported = c.exchange_supported;
    const auto result = shell::updater::install_bundle(archive_, bundle_, steps, kApp);
    if (c.installed) {
      ASSERT_TRUE(result.ok()) << result.error().text;
      EXPECT_EQ(run_bundle(bundle_), "new");
      continue;
    }
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(run_bundle(bundle_), "old");
    // The message is evaluated only when the expectation fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(leftovers().empty()) << leftovers().front();
    if (c.failing.front() != Step::Unpack) {
      EXPECT_EQ(result.error().kind, UpdateErrorKind::FileSystem) << result.error().text;
      EXPECT_TRUE(result.error().is_permission_denied()) << result.error().text;
    }
  }
}

TEST_F(BundleInstallTest, WhenTheOldBundleCannotBePutBackTheErrorSaysWhereItIs) {
  FaultySteps steps;
  steps.exchange_supported = false;
  // The old bundle has already been moved aside when both of these fail, so its usual path is
  // empty and the error text is the only pointer to it.
  steps.failing = {Step::RenameIntoPlace, Step::RenameBack};
  const auto result = shell::updater::install_bundle(archive_, bundle_, steps, kApp);
  ASSERT_FALSE(result.ok());
  const auto& text = result.error().text;
  const auto at = text.find("left at ");
  ASSERT_NE(at, std::string::npos) << text;
  // "left at " is 8 characters long, so the path starts at at + 8. It must also be the end of the
  // text, because everything after that point is taken as the path.
  EXPECT_EQ(run_bundle(text.substr(at + 8)), "old") << text;
}

TEST_F(BundleInstallTest, FileSystemErrorsKeepTheirKind) {
  struct Case {
    std::errc code;
    FileSystemErrorKind kind;
  };
  // The two ways a system says "not allowed", permission_denied and operation_not_permitted, end
  // up as one kind; an error without a kind of its own becomes Other.
  const std::vector<Case> cases{
      {std::errc::permission_denied, FileSystemErrorKind::PermissionDenied},
      {std::errc::operation_not_permitted, FileSystemErrorKind::PermissionDenied},
      {std::errc::read_only_file_system, FileSystemErrorKind::ReadOnly},
      {std::errc::no_space_on_device, FileSystemErrorKind::NoSpace},
      {std::errc::io_error, FileSystemErrorKind::Other},
  };
  for (const auto& c : cases) {
    FaultySteps steps;
    // Only not_supported leads to the renames; any other exchange error ends the installation. The
    // failed step changes nothing, so the old bundle serves all cases without being rebuilt.
    steps.failing = {Step::Exchange};
    steps.failure = std::make_error_code(c.code);
    const auto result = shell::updater::install_bundle(archive_, bundle_, steps, kApp);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, UpdateErrorKind::FileSystem);
    EXPECT_EQ(result.error().fs_kind, c.kind) << result.error().text;
  }
}

TEST_F(BundleInstallTest, AFolderThatCannotBeWrittenIsPermissionDenied) {
  // Root may write to a folder whatever its mode, so the installation would succeed and the test
  // would prove nothing.
  if (::geteuid() == 0) {
    GTEST_SKIP() << "running as root: folder permissions do not apply";
  }
  fs::permissions(bundle_.parent_path(), fs::perms(0555));
  shell::updater::InstallSteps steps;
  const auto result = shell::updater::install_bundle(archive_, bundle_, steps, kApp);
  // Restored before the first ASSERT, which can leave the test early: nothing in a folder without
  // write permission can be deleted afterwards.
  fs::permissions(bundle_.parent_path(), fs::perms(0755));
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().is_permission_denied()) << result.error().text;
  EXPECT_EQ(run_bundle(bundle_), "old");
}

TEST_F(BundleInstallTest, ABadArchiveOrOneWithoutABundleChangesNothing) {
  shell::updater::InstallSteps steps;
  using K = Entry::Kind;
  // The first archive unpacks without trouble but has no program to start; the second is refused
  // while unpacking.
  for (const auto& archive : {make_tar_gz({{K::Directory, "Pellora.app/", "", 0755},
                                           {K::File, "Pellora.app/readme", "no program", 0644}}),
                              make_tar_gz({{K::File, "../escape", "x", 0644}})}) {
    const auto result = shell::updater::install_bundle(archive, bundle_, steps, kApp);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(run_bundle(bundle_), "old");
    EXPECT_TRUE(leftovers().empty());
  }
  // A file that escaped to the bundle's folder would show up in leftovers(); this looks one level
  // higher.
  EXPECT_FALSE(fs::exists(bundle_.parent_path().parent_path() / "escape"));
}

// The process ends right after a step (as on a power cut or a kill): the bundle's path holds a
// complete, runnable bundle whichever step it was.
TEST_F(BundleInstallTest, AnInterruptedInstallLeavesARunnableBundle) {
  // With two renames there is a moment when the old bundle is aside and the new one not yet in
  // place, and a crash then leaves the path empty. The promise tested here holds only for the
  // exchange, which is also why no rename step is in the list.
  if (!exchange_works_in(dir_.path() / "probe")) {
    GTEST_SKIP() << "this file system cannot swap two folders in one step";
  }
  for (const Step step : {Step::CreateDirectory, Step::Unpack, Step::Exchange, Step::Cleanup}) {
    SCOPED_TRACE(step_name(step));
    fs::remove_all(bundle_.parent_path());
    make_bundle(bundle_, "old");
    // The block runs in a child process, whose changes on disk remain for the parent to inspect.
    // Exit code 0 comes from crash_if; code 3 means that the installation returned without
    // reaching the step, which fails the test.
    EXPECT_EXIT(
        {
          FaultySteps steps;
          steps.crash_after = step;
          (void)shell::updater::install_bundle(archive_, bundle_, steps, kApp);
          std::_Exit(3);  // not reached when the step ran
        },
        ::testing::ExitedWithCode(0), "");
    const auto runs = run_bundle(bundle_);
    ASSERT_TRUE(runs.has_value());
    // The swap is what makes the difference: a crash right after it, or during the later cleanup,
    // finds the new bundle, and any earlier one finds the old.
    EXPECT_EQ(*runs, step == Step::Exchange || step == Step::Cleanup ? "new" : "old");
  }
}

}  // namespace

namespace {

TEST_F(BundleInstallTest, ABundleWithoutTheProgramTheRelaunchStartsIsRefused) {
  using K = Entry::Kind;
  const std::vector<Entry> base{{K::Directory, "Pellora.app/", "", 0755},
                                {K::Directory, "Pellora.app/Contents/", "", 0755},
                                {K::Directory, "Pellora.app/Contents/MacOS/", "", 0755}};
  const auto with = [&](std::vector<Entry> extra) {
    auto entries = base;
    entries.insert(entries.end(), extra.begin(), extra.end());
    return make_tar_gz(entries);
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> archive;
  };
  // Having the right name is not enough. The file with mode 0644 lacks the execute bit, the folder
  // with 0755 has it but is no program, and the link stays inside the bundle, so unpacking accepts
  // it, but its target does not exist.
  const std::vector<Case> cases{
      {"an empty MacOS folder", with({})},
      {"another program",
       with({{K::File, "Pellora.app/Contents/MacOS/other", "#!/bin/sh\n", 0755}})},
      {"a program that cannot run",
       with({{K::File, "Pellora.app/Contents/MacOS/app", "#!/bin/sh\necho new\n", 0644}})},
      {"a folder in its place",
       with({{K::Directory, "Pellora.app/Contents/MacOS/app/", "", 0755}})},
      {"a link to nothing",
       with({{K::Symlink, "Pellora.app/Contents/MacOS/app", "missing", 0777}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FaultySteps steps;
    const auto result = shell::updater::install_bundle(c.archive, bundle_, steps, kApp);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, UpdateErrorKind::Other);
    // The full text is compared, and it is the same for every case: this shows that each archive
    // was refused for its missing program and not earlier, while unpacking.
    EXPECT_EQ(result.error().text, "The update archive's bundle has no program Contents/MacOS/app");
    EXPECT_EQ(run_bundle(bundle_), "old");
    EXPECT_TRUE(leftovers().empty()) << leftovers().front();
  }
}

// The id of a process that has ended.
long ended_process_id() {
  const pid_t child = ::fork();
  if (child == 0) {
    // _Exit keeps the child from running the exit handlers and flushing the output buffers it
    // inherited from the test program.
    std::_Exit(0);
  }
  // Until its parent waits for it, an ended child still occupies its id and would look alive to a
  // check of that id.
  int status = 0;
  (void)::waitpid(child, &status, 0);
  return child;
}

TEST_F(BundleInstallTest, LeftoversOfEarlierInstallsGoAtTheNextStartAndTheNextInstall) {
  const fs::path folder = bundle_.parent_path();
  const std::string dead = std::to_string(ended_process_id());
  // What an installation cut short leaves: a staging folder with the old bundle, a half-unpacked
  // one and a download.
  const std::vector<std::string> left{".Pellora.app.update-" + dead + "-0a1b2c3d4e5f",
                                      ".Pellora.app.update-" + dead + "-ffeeddccbbaa",
                                      ".Pellora.app.update-" + dead + "-0a1b2c3d4e5f.download"};
  // What stays: this process's own, one of a live process, another bundle's, the user's files.
  const std::vector<std::string> kept{
      ".Pellora.app.update-" + std::to_string(::getpid()) + "-000000000000",
      ".Pellora.app.update-1-000000000000",
      ".Other.app.update-" + dead + "-000000000000",
      ".Pellora.app.update-notapid",
      "Pellora.app.update-" + dead + "-000000000000",
      "notes.txt"};
  // Called twice, since the first cleaning takes away everything in `left`. The names in `kept`
  // still exist the second time, which is harmless: create_directories accepts an existing folder.
  const auto lay_out = [&] {
    make_bundle(folder / left[0] / "previous-Pellora.app", "older");
    fs::create_directories(folder / left[1] / "Pellora.app/Contents");
    write_file(folder / left[2], "partial archive");
    for (const auto& name : kept) {
      if (name == "notes.txt") {
        write_file(folder / name, "the user's own");
      } else {
        fs::create_directories(folder / name);
      }
    }
  };
  const auto names = [&] {
    auto found = leftovers();
    std::sort(found.begin(), found.end());
    return found;
  };
  // Each kept name misses one condition for removal: a live process id (this process or process
  // 1), another bundle's name, no number where the id belongs, no leading dot, or no resemblance
  // at all.
  auto expected_kept = kept;
  std::sort(expected_kept.begin(), expected_kept.end());

  lay_out();
  const auto removed = shell::remove_update_leftovers(bundle_);
  std::vector<std::string> removed_names;
  for (const auto& path : removed) {
    EXPECT_EQ(path.parent_path(), folder);
    removed_names.push_back(path.filename().string());
  }
  std::sort(removed_names.begin(), removed_names.end());
  auto expected_removed = left;
  std::sort(expected_removed.begin(), expected_removed.end());
  EXPECT_EQ(removed_names, expected_removed);
  EXPECT_EQ(names(), expected_kept);
  EXPECT_EQ(run_bundle(bundle_), "old") << "the running bundle stays";

  // The same layout again, this time cleaned by the installation itself. Comparing with
  // expected_kept also shows that it removed its own staging folder.
  lay_out();
  FaultySteps steps;
  const auto result = shell::updater::install_bundle(archive_, bundle_, steps, kApp);
  ASSERT_TRUE(result.ok()) << result.error().text;
  EXPECT_EQ(run_bundle(bundle_), "new");
  EXPECT_EQ(names(), expected_kept);
}

// Whether another open of `path` finds it locked by an installation.
bool locked_by_an_installation(const fs::path& path) {
  // A lock taken with flock belongs to the open file, not to the process. A separate open
  // therefore conflicts even with a lock held by this same process, which the last test relies on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  // EWOULDBLOCK means that someone else holds the lock; other errors do not count. If the lock is
  // obtained here, closing the descriptor gives it up again.
  const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  (void)::close(fd);
  return locked;
}

TEST_F(BundleInstallTest, TheUsersFoldersNamedLikeLeftoversStay) {
  const fs::path folder = bundle_.parent_path();
  // An ended process id removes that protection, so only the exact form of the name can save these
  // folders. Removable names end in 12 lowercase hex digits, optionally followed by ".download";
  // here the digits are other text, upper case, only 11 long or absent, or something more follows.
  const std::string dead = std::to_string(ended_process_id());
  const std::vector<std::string> users{
      ".Pellora.app.update-" + dead + "-backup",
      ".Pellora.app.update-" + dead + "-12-notes",
      ".Pellora.app.update-" + dead + "-0a1b2c3d4e5f-old",
      ".Pellora.app.update-" + dead + "-0A1B2C3D4E5F",
      ".Pellora.app.update-" + dead + "-0a1b2c3d4e5",
      ".Pellora.app.update-" + dead + "-0a1b2c3d4e5f.download.kept",
      ".Pellora.app.update-" + dead + "-.download"};
  for (const auto& name : users) {
    fs::create_directories(folder / name);
    write_file(folder / name / "mine.txt", "the user's own");
  }
  EXPECT_TRUE(shell::remove_update_leftovers(bundle_).empty());
  for (const auto& name : users) {
    EXPECT_TRUE(fs::exists(folder / name / "mine.txt")) << name;
  }
}

// An installation in another process-id namespace has an id that looks ended from here; its
// lock tells the cleaner that it still runs.
TEST_F(BundleInstallTest, LeftoversOfAnInstallationThatStillRunsStay) {
  const fs::path folder = bundle_.parent_path();
  const std::string dead = std::to_string(ended_process_id());
  const fs::path staging = folder / (".Pellora.app.update-" + dead + "-0a1b2c3d4e5f");
  const fs::path download = folder / (".Pellora.app.update-" + dead + "-ffeeddccbbaa.download");
  make_bundle(staging / "Pellora.app", "unpacking");
  write_file(download, "arriving");
  // Neither a lock nor a reason to wait: the cleaner opens no fifo (nor device).
  const fs::path fifo = folder / (".Pellora.app.update-" + dead + "-0123456789ab.download");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The descriptors stay open on purpose: closing one releases its lock, which is how the
  // installation is made to "end" further down.
  std::vector<int> locks;
  for (const auto& path : {staging, download}) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << path;
    locks.push_back(fd);
  }
  // All three names fit the pattern and carry an ended id, so only the locks keep the staging
  // folder and the download.
  EXPECT_EQ(shell::remove_update_leftovers(bundle_), std::vector<fs::path>{fifo});
  EXPECT_TRUE(fs::exists(staging / "Pellora.app"));
  EXPECT_TRUE(fs::exists(download));
  for (const int fd : locks) {
    (void)::close(fd);
  }
  // The same two paths go as soon as their locks are released; the fifo was removed in the first
  // call, hence 2.
  EXPECT_EQ(shell::remove_update_leftovers(bundle_).size(), 2U);
  EXPECT_FALSE(fs::exists(staging));
  EXPECT_FALSE(fs::exists(download));

  // This process's own installation holds the same locks while it runs.
  auto file = shell::updater::create_download_file(bundle_);
  ASSERT_TRUE(file.ok()) << file.error().text;
  EXPECT_TRUE(locked_by_an_installation(file->path()));
  // The staging folder exists only during the installation, so its lock has to be checked from
  // inside a step. unpack is the place, as it receives that folder as `into`.
  struct LockCheckingSteps : shell::updater::InstallSteps {
    shell::Result<fs::path, shell::UpdateError> unpack(const shell::updater::ArchiveSource& archive,
                                                       const fs::path& into,
                                                       std::uint64_t limit) override {
      staging_locked = locked_by_an_installation(into);
      return InstallSteps::unpack(archive, into, limit);
    }
    bool staging_locked = false;
  } steps;
  const auto result = shell::updater::install_bundle(archive_, bundle_, steps, kApp);
  ASSERT_TRUE(result.ok()) << result.error().text;
  // The flag starts as false, so this also fails if unpack was never called.
  EXPECT_TRUE(steps.staging_locked);
  EXPECT_EQ(run_bundle(bundle_), "new");
}

}  // namespace
