#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shell/self_update.h"

namespace updater_test {

namespace fs = std::filesystem;

// A fresh folder, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  [[nodiscard]] const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

fs::path binary_dir();
fs::path test_pki_dir();
fs::path test_key_dir();

std::string read_file(const fs::path& path);
void write_file(const fs::path& path, const std::string& content);
std::vector<std::uint8_t> to_bytes(const std::string& text);

// Runs `argv` (no shell); returns its exit status and standard output.
struct RunResult {
  int status = -1;
  std::string output;
};
RunResult run(const std::vector<std::string>& argv);

// Signs `file` with the minisign CLI; returns the base64 of the signature file.
// legacy: the "Ed" form (-l); otherwise the prehashed "ED" form.
std::string minisign_sign(const fs::path& secret_key, const fs::path& file,
                          const std::string& trusted_comment, bool legacy);

std::string base64(const std::string& bytes);
std::string unbase64(const std::string& text);

// One archive entry for make_tar_gz.
struct Entry {
  enum class Kind { File, Directory, Symlink, Hardlink, CharDevice, Fifo } kind = Kind::File;
  std::string name;
  std::string content;  // file content, or the target of a link
  unsigned mode = 0644;
};
std::vector<std::uint8_t> make_tar_gz(const std::vector<Entry>& entries);

// A bundle "<name>/Contents/MacOS/app" whose program prints `marker`.
std::vector<Entry> bundle_entries(const std::string& top, const std::string& marker);
void make_bundle(const fs::path& bundle, const std::string& marker);
// What the bundle's program prints, or nothing when it cannot run.
std::optional<std::string> run_bundle(const fs::path& bundle);

// `bytes` in the file `folder`/`name`, open for reading, as a downloaded archive (the file goes
// with the object).
shell::ArchiveFile archive_file(const std::vector<std::uint8_t>& bytes, const fs::path& folder,
                                const std::string& name = "archive.tar.gz");

// The test web server (serve_test_files.py) over https with the test authority, or http.
class LocalServer {
 public:
  LocalServer(const fs::path& root, bool https);
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;
  [[nodiscard]] bool running() const { return port_ != 0; }
  [[nodiscard]] std::string url(const std::string& path) const;

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  bool https_ = false;
};

}  // namespace updater_test
