/*
 * Supplies the updater tests with scratch folders, signatures, archives, small runnable bundles
 * and a local web server. Signing a file and running a bundle both go through one process runner,
 * which captures standard output and waits for the child to exit. The server is spawned separately
 * because it has to stay alive after its constructor returns. Archives are built in memory and can
 * then be written to a folder and opened for reading. Keys and certificates are looked up under
 * the build folder, so the build must have put them there first.
 */
#include "unit/updater/updater_test_support.h"
#include <fcntl.h>

#include <archive.h>
#include <archive_entry.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "support/memory_archive.h"

// Handed to posix_spawnp so that children see the test's own environment, PATH included.
extern char** environ;

namespace updater_test {

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "updater-test-XXXXXX").string();
  // mkdtemp replaces the six X's in place, so it needs a writable buffer; afterwards `pattern`
  // holds the real path.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  // Errors are collected here and dropped, because an exception leaving a destructor would end the
  // test program.
  std::error_code ignored;
  // Make every folder writable again first (tests take permissions away).
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // Links are skipped because changing permissions follows them and could alter a folder outside
    // this one.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      // This has to happen before the increment, which is when the iterator opens the folder to
      // descend into it.
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(path_, ignored);
}

shell::ArchiveFile archive_file(const std::vector<std::uint8_t>& bytes, const fs::path& folder,
                                const std::string& name) {
  const fs::path path = folder / name;
  write_file(path, std::string(bytes.begin(), bytes.end()));
  // write_file has closed its stream by now, so the descriptor starts at offset 0 of a complete
  // file whose length is bytes.size().
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  return shell::ArchiveFile(path, fd, bytes.size());
}

fs::path binary_dir() {
  return PELLORA_BINARY_DIR;
}
fs::path test_pki_dir() {
  return binary_dir() / "test-pki";
}
fs::path test_key_dir() {
  return binary_dir() / "test-keys";
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces earlier content. The parent folder must exist, since the stream creates only the file
// itself.
void write_file(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::vector<std::uint8_t> to_bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

// The status stays -1 when the pipe or the spawn fails, and is also -1 when a signal ends the
// child; otherwise it is the exit code. Standard error is not captured.
RunResult run(const std::vector<std::string>& argv) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) {
    return {};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child performs these actions in the order they are added. Its standard input is /dev/null,
  // so a program that reads input meets end of file instead of waiting on the terminal.
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", 0, 0);
  std::vector<char*> args;
  for (const auto& arg : argv) {
    // The pointers lead into the strings of `argv`, which must stay unchanged until the spawn has
    // returned.
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  RunResult result;
  if (spawned != 0) {
    ::close(pipe_fds[0]);
    return result;
  }
  std::array<char, 4096> buffer{};
  ssize_t got = 0;
  // End of file comes only when no write end is left open, which is why the parent closes its own
  // copy first. The pipe is drained before waitpid because a child with more output than the pipe
  // holds would block and never exit.
  while ((got = ::read(pipe_fds[0], buffer.data(), buffer.size())) > 0) {
    result.output.append(buffer.data(), static_cast<std::size_t>(got));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string minisign_sign(const fs::path& secret_key, const fs::path& file,
                          const std::string& trusted_comment, bool legacy) {
  // The signature lands beside the signed file: "a.tar.gz" gives "a.tar.gz.minisig".
  const fs::path signature = file.string() + ".minisig";
  std::vector<std::string> argv{"minisign", "-S",           "-s", secret_key.string(),
                                "-m",       file.string(),  "-x", signature.string(),
                                "-t",       trusted_comment};
  if (legacy) {
    argv.emplace_back("-l");
  }
  const auto result = run(argv);
  if (result.status != 0) {
    throw std::runtime_error("minisign -S failed");
  }
  return base64(read_file(signature));
}

std::string base64(const std::string& bytes) {
  // The macro counts the terminating NUL: 3 bytes need 4 characters plus 1, so 5 are reserved and
  // 4 remain after the final resize.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::string unbase64(const std::string& text) {
  // Decoded data is never longer than its text, so this size is enough; `length` then gives the
  // real one. No characters are set to be ignored, so even a line break in the text makes this
  // throw.
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    throw std::runtime_error("not base64: " + text);
  }
  out.resize(length);
  return out;
}

std::vector<std::uint8_t> make_tar_gz(const std::vector<Entry>& entries) {
  test_support::ArchiveBytes sink;
  archive* writer = archive_write_new();
  archive_write_add_filter_gzip(writer);
  archive_write_set_format_pax_restricted(writer);
  archive_write_set_bytes_in_last_block(writer, 1);  // no padding after the gzip stream
  test_support::open_in_memory(writer, sink);
  for (const auto& spec : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, spec.name.c_str());
    archive_entry_set_perm(entry, spec.mode);
    // A fixed time keeps the archived times from varying between runs.
    archive_entry_set_mtime(entry, 1700000000, 0);
    switch (spec.kind) {
      case Entry::Kind::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        // The size belongs to the header, so it must be set before the header is written;
        // libarchive accepts no more data than it announces.
        archive_entry_set_size(entry, static_cast<la_int64_t>(spec.content.size()));
        break;
      case Entry::Kind::Directory:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case Entry::Kind::Symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, spec.content.c_str());
        break;
      case Entry::Kind::Hardlink:
        // A hard link is a regular file entry that names its target and carries no data of its
        // own.
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, spec.content.c_str());
        break;
      case Entry::Kind::CharDevice:
        archive_entry_set_filetype(entry, AE_IFCHR);
        archive_entry_set_rdev(entry, makedev(1, 3));
        break;
      case Entry::Kind::Fifo:
        archive_entry_set_filetype(entry, AE_IFIFO);
        break;
    }
    archive_write_header(writer, entry);
    // For links `content` is the target, already stored in the header, so only files have data to
    // write.
    if (spec.kind == Entry::Kind::File) {
      archive_write_data(writer, spec.content.data(), spec.content.size());
    }
    archive_entry_free(entry);
  }
  // Closing writes the end of the archive and of the gzip stream, so `sink` is complete only after
  // this.
  archive_write_close(writer);
  archive_write_free(writer);
  return sink.bytes;
}

// Lists parents before their children and mirrors the layout of make_bundle, so an unpacked copy
// works with run_bundle. The marker goes unquoted into a shell script and should be plain words.
std::vector<Entry> bundle_entries(const std::string& top, const std::string& marker) {
  using K = Entry::Kind;
  return {
      {K::Directory, top + "/", "", 0755},
      {K::Directory, top + "/Contents/", "", 0755},
      {K::Directory, top + "/Contents/MacOS/", "", 0755},
      {K::File, top + "/Contents/MacOS/app", "#!/bin/sh\necho " + marker + "\n", 0755},
      {K::File, top + "/Contents/Info.txt", marker + "\n", 0644},
  };
}

void make_bundle(const fs::path& bundle, const std::string& marker) {
  fs::create_directories(bundle / "Contents" / "MacOS");
  write_file(bundle / "Contents" / "MacOS" / "app", "#!/bin/sh\necho " + marker + "\n");
  // A newly written file is not executable, and without this run_bundle could not start it.
  fs::permissions(bundle / "Contents" / "MacOS" / "app", fs::perms(0755));
  write_file(bundle / "Contents" / "Info.txt", marker + "\n");
}

std::optional<std::string> run_bundle(const fs::path& bundle) {
  const fs::path program = bundle / "Contents" / "MacOS" / "app";
  if (!fs::is_regular_file(program)) {
    return std::nullopt;
  }
  auto result = run({program.string()});
  if (result.status != 0) {
    return std::nullopt;
  }
  // Drops the newline that echo adds, so "v2\n" compares equal to the marker "v2".
  while (!result.output.empty() && result.output.back() == '\n') {
    result.output.pop_back();
  }
  return result.output;
}

// Blocks until the server prints its first line or closes its output. On failure the port stays 0,
// so callers should check running() before using url().
LocalServer::LocalServer(const fs::path& root, bool https) : https_(https) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) {
    return;
  }
  const std::string script =
      std::string(PELLORA_SOURCE_DIR) + "/tests/unit/updater/serve_test_files.py";
  std::vector<std::string> argv{"python3", "-B", script, "--root", root.string()};
  if (https) {
    argv.insert(argv.end(), {"--pki", test_pki_dir().string()});
  }
  std::vector<char*> args;
  for (const auto& arg : argv) {
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  const int spawned = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (spawned != 0) {
    // The pid is unspecified after a failed spawn, and the destructor must not signal it.
    pid_ = -1;
    ::close(pipe_fds[0]);
    return;
  }
  std::string line;
  char c = 0;
  // Reads single bytes to stop at the newline; waiting for end of file would hang while the server
  // runs. "PORT 40123" then gives port 40123.
  while (::read(pipe_fds[0], &c, 1) == 1 && c != '\n') {
    line += c;
  }
  ::close(pipe_fds[0]);
  if (line.rfind("PORT ", 0) == 0) {
    port_ = std::atoi(line.c_str() + 5);
  }
}

LocalServer::~LocalServer() {
  // The guard matters: kill with pid -1 would signal every process the user may signal. Waiting
  // afterwards reaps the child.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

std::string LocalServer::url(const std::string& path) const {
  return std::string(https_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace updater_test
