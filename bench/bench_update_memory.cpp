// Peak memory of an update of 500 MB, beside peer programs doing the same work in the same run:
//
// - the updater's download (streamed into a file beside the bundle, then verified from the file)
//   and installation (verified again, unpacked, swapped in), from a server on the loopback
//   interface, run in a process of its own;
// - `curl` fetching the same address into a file;
// - `tar -xzf` unpacking the same archive.
//
// Each runs in a child process; its peak resident set (getrusage of the child) is printed with
// its wall time. Goal: the updater's peak stays within a few MiB of curl's and tar's, nowhere
// near the archive's size. Needs the curl and tar programs. Nothing is asserted.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/updater/update_steps.h"
#include "loopback_file_server.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kPayloadBytes = std::uint64_t{500} * 1000 * 1000;
constexpr std::size_t kBlock = std::size_t{1} << 20;
constexpr const char* kVersion = "9.9.9";

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "bench_update_memory: %s\n", why.c_str());
  std::exit(1);
}

std::string base64(const std::uint8_t* data, std::size_t length) {
  std::string text(sodium_base64_encoded_len(length, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), data, length, sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating zero
  return text;
}

// A bundle archive of about kPayloadBytes: a program and one payload file of data that does not
// compress, so that the archive is as large as what it unpacks to.
void write_archive(const fs::path& path) {
  archive* writer = archive_write_new();
  archive_write_add_filter_gzip(writer);
  archive_write_set_filter_option(writer, "gzip", "compression-level", "1");
  archive_write_set_format_pax_restricted(writer);
  if (archive_write_open_filename(writer, path.c_str()) != ARCHIVE_OK) {
    die(std::string("cannot write the archive: ") + archive_error_string(writer));
  }
  const auto add = [&](const std::string& name, unsigned type, unsigned mode, std::uint64_t size) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, name.c_str());
    archive_entry_set_filetype(entry, type);
    archive_entry_set_perm(entry, mode);
    archive_entry_set_size(entry, static_cast<la_int64_t>(size));
    archive_write_header(writer, entry);
    archive_entry_free(entry);
  };
  add("Pellora.app/", AE_IFDIR, 0755, 0);
  add("Pellora.app/Contents/", AE_IFDIR, 0755, 0);
  add("Pellora.app/Contents/MacOS/", AE_IFDIR, 0755, 0);
  const std::string program = "#!/bin/sh\necho new\n";
  add("Pellora.app/Contents/MacOS/pellora", AE_IFREG, 0755, program.size());
  archive_write_data(writer, program.data(), program.size());
  add("Pellora.app/Contents/Resources/", AE_IFDIR, 0755, 0);
  add("Pellora.app/Contents/Resources/payload", AE_IFREG, 0644, kPayloadBytes);
  std::vector<std::uint64_t> block(kBlock / sizeof(std::uint64_t));
  std::uint64_t state = 0x9e3779b97f4a7c15ULL;
  for (std::uint64_t written = 0; written < kPayloadBytes;) {
    for (auto& word : block) {  // xorshift: fast bytes that deflate cannot shrink
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      word = state;
    }
    const auto length =
        static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, kPayloadBytes - written));
    archive_write_data(writer, block.data(), length);
    written += length;
  }
  archive_write_close(writer);
  archive_write_free(writer);
}

// A minisign key and the prehashed signature of `path` for kVersion, as a release description
// carries it (the base64 of the signature file).
struct Signed {
  shell::updater::MinisignPublicKey key;
  std::string signature;
};

Signed sign(const fs::path& path) {
  Signed result;
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret{};
  crypto_sign_keypair(result.key.key.data(), secret.data());
  randombytes_buf(result.key.key_id.data(), result.key.key_id.size());
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, digest.size());
  std::ifstream in(path, std::ios::binary);
  std::vector<char> block(kBlock);
  while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
    crypto_generichash_update(&state, reinterpret_cast<const std::uint8_t*>(block.data()),
                              static_cast<std::size_t>(in.gcount()));
  }
  crypto_generichash_final(&state, digest.data(), digest.size());
  std::array<std::uint8_t, 2 + 8 + 64> line{'E', 'D'};
  std::copy(result.key.key_id.begin(), result.key.key_id.end(), line.begin() + 2);
  crypto_sign_detached(line.data() + 10, nullptr, digest.data(), digest.size(), secret.data());
  const std::string comment = std::string("version:") + kVersion;
  std::vector<std::uint8_t> global(line.begin() + 10, line.end());
  global.insert(global.end(), comment.begin(), comment.end());
  std::array<std::uint8_t, 64> global_signature{};
  crypto_sign_detached(global_signature.data(), nullptr, global.data(), global.size(),
                       secret.data());
  const std::string file = "untrusted comment: bench\n" + base64(line.data(), line.size()) +
                           "\ntrusted comment: " + comment + "\n" +
                           base64(global_signature.data(), global_signature.size()) + "\n";
  result.signature = base64(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
  return result;
}

// Serves `file` over plain http on the loopback interface, in a process of its own (so that
// the measured processes are forked from a process without threads). Returns its pid and port.
std::pair<pid_t, int> start_server(const fs::path& file) {
  int port = 0;
  const int listener = bench::listen_on_loopback(port);
  if (listener < 0) {
    die("cannot listen on the loopback interface");
  }
  const pid_t pid = fork();
  if (pid != 0) {
    close(listener);
    return {pid, port};
  }
  while (true) {
    const int connection = accept(listener, nullptr, nullptr);
    if (connection >= 0) {
      bench::answer_with_file(connection, file);
    }
  }
}

struct Measured {
  int status = -1;
  long peak_kib = 0;
  double seconds = 0;
};

Measured wait_for(pid_t pid, std::chrono::steady_clock::time_point started) {
  Measured measured;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) == pid) {
    measured.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    measured.peak_kib = usage.ru_maxrss;
  }
  measured.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return measured;
}

Measured run_program(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& arg : argv) {
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);
  const auto started = std::chrono::steady_clock::now();
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
    return {};
  }
  return wait_for(pid, started);
}

Measured run_updater(const std::string& url, const Signed& release, const fs::path& bundle) {
  const auto started = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    shell::Update update;
    update.version = kVersion;
    update.download_url = url;
    update.signature = release.signature;
    shell::updater::Transport transport;
    transport.allow_plain_http = true;
    auto archive = shell::updater::download_verified_archive(update, bundle, nullptr, nullptr,
                                                             release.key, true, transport);
    if (!archive) {
      std::fprintf(stderr, "download: %s\n", archive.error().text.c_str());
      std::_Exit(2);
    }
    const auto installed = shell::updater::install_verified_archive(update, *archive, bundle,
                                                                    "pellora", release.key, true);
    if (!installed) {
      std::fprintf(stderr, "install: %s\n", installed.error().text.c_str());
      std::_Exit(3);
    }
    std::_Exit(0);
  }
  return wait_for(pid, started);
}

void report(const char* what, const Measured& measured) {
  std::printf("%-44s %10.1f MiB %8.2f s%s\n", what, static_cast<double>(measured.peak_kib) / 1024.0,
              measured.seconds, measured.status == 0 ? "" : "   (failed)");
}

}  // namespace

int main() {
  if (sodium_init() < 0) {
    die("libsodium could not be initialised");
  }
  std::string pattern = (fs::temp_directory_path() / "pellora-bench-memory-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    die("no temporary folder");
  }
  const fs::path dir = pattern;
  const fs::path archive = dir / "release.tar.gz";
  write_archive(archive);
  const Signed release = sign(archive);
  const auto [server, port] = start_server(archive);
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/release.tar.gz";

  const fs::path bundle = dir / "Applications" / "Pellora.app";
  fs::create_directories(bundle / "Contents" / "MacOS");
  std::ofstream(bundle / "Contents" / "MacOS" / "pellora") << "#!/bin/sh\necho old\n";
  fs::permissions(bundle / "Contents" / "MacOS" / "pellora", fs::perms(0755));
  fs::create_directories(dir / "unpacked");

  std::printf("update archive: %.1f MB (%s)\n", static_cast<double>(fs::file_size(archive)) / 1e6,
              archive.c_str());
  std::printf("%-44s %14s %10s\n", "", "peak RSS", "time");
  const Measured updater = run_updater(url, release, bundle);
  report("updater: download, verify, install", updater);
  report("curl: download to a file",
         run_program({"curl", "-s", "-f", "-o", (dir / "curl-copy").string(), url}));
  report("tar: unpack",
         run_program({"tar", "-xzf", archive.string(), "-C", (dir / "unpacked").string()}));
  if (updater.status == 0 &&
      fs::file_size(bundle / "Contents" / "Resources" / "payload") != kPayloadBytes) {
    std::printf("the installed bundle is not the release\n");
  }
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return updater.status == 0 ? 0 : 1;
}
