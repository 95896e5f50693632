// Fuzzes the update archive walker with archives written from fuzzed entry lists: names, types,
// modes, link targets and sizes. Whatever the archive holds, nothing is put down outside the
// folder it is unpacked into, no link inside points out of the bundle, no file keeps a set-id
// bit, and a successful unpack returns the one bundle folder.
//
// Names and link targets are built from a few path pieces (the climbing ones only up to the
// depth of the private folder the runs happen in) or taken as raw bytes without "..".

#include <sys/stat.h>

#include <archive.h>
#include <archive_entry.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/updater/bundle_install.h"
#include "fuzz_input.h"
#include "support/memory_archive.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSandboxDepth = 8;  // more than the ".." pieces a built name can hold
constexpr std::string_view kPieces[] = {"pf-top", "pf-a", "pf-b", "..", ".", "", "pf-top"};

std::string built_path(fuzz::Input& input) {
  const std::uint8_t shape = input.byte();
  std::string path = (shape & 0x80) != 0 ? "/" : "";
  const int count = shape % 6;
  for (int i = 0; i < count; ++i) {
    if (i > 0) {
      path += '/';
    }
    path += kPieces[input.byte() % std::size(kPieces)];
  }
  if ((shape & 0x40) != 0) {
    path += '/';
  }
  return path;
}

std::string raw_path(fuzz::Input& input) {
  std::string path(input.text());
  for (auto at = path.find(".."); at != std::string::npos; at = path.find("..")) {
    path.erase(at, 1);
  }
  return path;
}

std::string fuzzed_path(fuzz::Input& input) {
  return (input.byte() & 7) == 0 ? raw_path(input) : built_path(input);
}

std::vector<std::uint8_t> fuzzed_archive(fuzz::Input& input) {
  test_support::ArchiveBytes sink;
  archive* writer = archive_write_new();
  if ((input.byte() & 1) != 0) {
    archive_write_add_filter_gzip(writer);
  }
  archive_write_set_format_pax_restricted(writer);
  archive_write_set_bytes_in_last_block(writer, 1);
  test_support::open_in_memory(writer, sink);
  const int count = input.byte() % 12 + 1;
  for (int i = 0; i < count && !input.empty(); ++i) {
    archive_entry* entry = archive_entry_new();
    const std::uint8_t kind = input.byte();
    archive_entry_set_pathname(entry, fuzzed_path(input).c_str());
    archive_entry_set_perm(entry, input.u16() & 07777);
    archive_entry_set_mtime(entry, 1700000000, 0);
    const std::size_t size = input.byte() % 64;
    bool has_data = false;
    switch (kind % 7) {
      case 0:
      case 1:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(size));
        has_data = true;
        break;
      case 2:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case 3:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, fuzzed_path(input).c_str());
        break;
      case 4:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, fuzzed_path(input).c_str());
        break;
      case 5:
        archive_entry_set_filetype(entry, AE_IFIFO);
        break;
      default:
        archive_entry_set_filetype(entry, (kind & 8) != 0 ? AE_IFCHR : AE_IFSOCK);
        archive_entry_set_rdev(entry, 0x0103);
        break;
    }
    archive_write_header(writer, entry);
    if (has_data) {
      const std::string content(size, static_cast<char>('a' + i));
      archive_write_data(writer, content.data(), content.size());
    }
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
  return sink.bytes;
}

void remove_tree(const fs::path& path);

// The temporary folder of this process; removed when the process ends.
fs::path& sandbox_root() {
  static fs::path root;
  return root;
}

// A private folder kSandboxDepth levels below a new temporary one, so that no name with the
// allowed climbs reaches out of the temporary folder.
const fs::path& sandbox() {
  static const fs::path path = [] {
    std::string pattern = (fs::temp_directory_path() / "pellora-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      fuzz::fail("could not make a temporary folder");
    }
    sandbox_root() = pattern;
    std::atexit([] { remove_tree(sandbox_root()); });
    fs::path deep = pattern;
    for (int i = 0; i < kSandboxDepth; ++i) {
      deep /= "d";
    }
    fs::create_directories(deep);
    return deep;
  }();
  return path;
}

bool is_within(const fs::path& path, const fs::path& folder) {
  const auto normal = path.lexically_normal();
  const auto [end, rest] =
      std::mismatch(folder.begin(), folder.end(), normal.begin(), normal.end());
  return end == folder.end();
}

// Makes every folder below `path` writable and searchable, then removes it all.
void remove_tree(const fs::path& path) {
  std::error_code code;
  if (fs::is_directory(fs::symlink_status(path, code))) {
    ::chmod(path.c_str(), 0700);
    for (const auto& item : fs::directory_iterator(path, code)) {
      remove_tree(item.path());
    }
  }
  fs::remove(path, code);
}

void check_tree(const fs::path& into, const fs::path& top) {
  std::error_code code;
  // Only `into` may exist in the sandbox after a run.
  for (const auto& item : fs::directory_iterator(sandbox(), code)) {
    fuzz::check(item.path() == into,
                "something was written beside the folder: " + item.path().string());
  }
  for (fs::recursive_directory_iterator it(into, code), end; !code && it != end;
       it.increment(code)) {
    const fs::path& path = it->path();
    const auto status = fs::symlink_status(path, code);
    if (fs::is_symlink(status)) {
      const fs::path target = fs::read_symlink(path, code);
      fuzz::check(target.is_relative() && is_within(path.parent_path() / target, top),
                  "a link points out of the bundle: " + path.string() + " -> " + target.string());
    }
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      fuzz::check((info.st_mode & (S_ISUID | S_ISGID)) == 0,
                  "a file kept a set-id bit: " + path.string());
    }
    if (fs::is_directory(status)) {
      ::chmod(path.c_str(), 0700);  // so that the walk can look inside
    }
  }
  for (const std::string_view piece : {"pf-top", "pf-a", "pf-b"}) {
    fuzz::check(!fs::exists(fs::symlink_status(fs::path("/") / piece)),
                "something was written at the root: " + std::string(piece));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const std::vector<std::uint8_t> archive_bytes = fuzzed_archive(input);
  const fs::path into = sandbox() / "into";
  remove_tree(into);
  fs::create_directory(into);
  const auto result = shell::updater::unpack_bundle_archive(archive_bytes, into);
  if (result) {
    fuzz::check(result->parent_path() == into && fs::is_directory(*result),
                "the unpacked bundle is not a folder of the target folder");
    check_tree(into, *result);
  } else {
    check_tree(into, into);
  }
  remove_tree(into);
  return 0;
}
