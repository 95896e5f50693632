// The self-update service's two heavy steps, each beside a peer program in the same run:
//
// - verifying the minisign signature of a 100 MiB archive held in memory,
//   beside `minisign -V` verifying the same file with the same key (goal: within 1.1x of its
//   time);
// - downloading 200 MiB from a server on the loopback interface, beside `curl` fetching the
//   same address to /dev/null (goal: at least 0.95x of its throughput). Both use plain http on
//   loopback so that the figures measure the transfer path, not the server's encryption.
//
// Needs the minisign and curl programs. The figures are printed; nothing is asserted.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/updater/http_client.h"
#include "core/updater/minisign.h"
#include "loopback_file_server.h"

// Each measured operation is paired with a child process doing the same work on the same file, so
// the two rows of a pair can be compared directly. Function-local static fixtures create the input
// files, signatures and server on first use, before the timed loops, and delete their temporary
// folders at exit. A benchmark first checks that its fixture is usable and reports an error
// instead of a figure when it is not. Inside the loops, a failed or incomplete operation also ends
// the benchmark with an error, so a broken run cannot pass for a fast one.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Both sizes are multiples of 8, which write_random_file needs to produce exactly this many bytes:
// 100 << 20 is 104857600, or 13107200 words of 8 bytes.
constexpr std::size_t kVerifyBytes = std::size_t{100} << 20;
constexpr std::size_t kDownloadBytes = std::size_t{200} << 20;

// Runs a program to completion with its standard streams on /dev/null and returns its exit code. A
// failed spawn and a death by signal both give -1, so callers need only compare with 0.
int run_quietly(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& arg : argv) {
    // The pointers borrow from `argv`, which outlives the call. The cast is there because
    // posix_spawnp takes non-const char pointers.
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  // The argument array has no length of its own; the null pointer marks its end.
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    return -1;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The whole file in memory the way the updater holds a downloaded archive (one buffer with
// huge pages, filled in large reads).
std::vector<std::uint8_t> load_archive(const fs::path& path) {
  std::vector<std::uint8_t> bytes;
  const int file = open(path.c_str(), O_RDONLY);
  if (file < 0) {
    return bytes;
  }
  struct stat info {};
  fstat(file, &info);
  const auto size = static_cast<std::size_t>(info.st_size);
  // Reserving first fixes the buffer's address, so the inserts below never reallocate and the
  // advice given next stays on the memory that is really filled.
  bytes.reserve(size);
  const auto start = reinterpret_cast<std::uintptr_t>(bytes.data());
  // madvise wants a page-aligned start, so the address is rounded up to the next 4096 boundary and
  // the length shrinks by the same amount. A start of 0x7010 becomes 0x8000, leaving out the first
  // 4080 bytes. The advice comes before the first write, while the pages can still be backed by
  // huge ones.
  const auto aligned = (start + 4095) & ~std::uintptr_t{4095};
  madvise(reinterpret_cast<void*>(aligned), size - (aligned - start), MADV_HUGEPAGE);
  // Reading through a 1 MiB block lets `bytes` grow only by what was read, without first
  // zero-filling the whole buffer as a resize would.
  std::vector<std::uint8_t> block(std::size_t{1} << 20);
  while (true) {
    const ssize_t got = read(file, block.data(), block.size());
    if (got <= 0) {
      break;
    }
    bytes.insert(bytes.end(), block.begin(), block.begin() + got);
  }
  close(file);
  return bytes;
}

void write_random_file(const fs::path& path, std::size_t size) {
  std::vector<std::uint64_t> words(size / sizeof(std::uint64_t));
  // The fixed seed gives the same content on every run, so figures from different runs concern
  // identical data.
  std::mt19937_64 random(42);
  for (auto& word : words) {
    word = random();
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(words.data()),
            static_cast<std::streamsize>(words.size() * sizeof(std::uint64_t)));
}

// A folder with a key pair, a 100 MiB archive and its signatures, made once.
struct VerifyFixture {
  fs::path dir;
  // Set only as the constructor's last step. Any earlier return leaves it false, and the
  // destructor still removes whatever was created.
  bool ready = false;
  shell::updater::MinisignPublicKey key;
  std::string prehashed_signature;  // base64 of the .minisig
  std::string legacy_signature;

  VerifyFixture() {
    // mkdtemp replaces the XXXXXX in place, so the path must be a writable string and is copied to
    // `dir` only afterwards.
    std::string pattern = (fs::temp_directory_path() / "bench-update-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      return;
    }
    dir = pattern;
    const auto pub = (dir / "key.pub").string();
    const auto sec = (dir / "key.sec").string();
    // -W creates the key without a password; a prompt could not be answered, since the child's
    // input is /dev/null.
    if (run_quietly({"minisign", "-G", "-W", "-p", pub, "-s", sec}) != 0) {
      return;
    }
    write_random_file(dir / "archive.tar.gz", kVerifyBytes);
    const auto archive = (dir / "archive.tar.gz").string();
    // The same archive is signed twice, first in the default format and then with -l in the legacy
    // one. Both carry the version 1.2.0 in the trusted comment, the same version that
    // verify_with_updater passes along.
    if (run_quietly({"minisign", "-S", "-s", sec, "-m", archive, "-x", archive + ".minisig", "-t",
                     "version:1.2.0"}) != 0 ||
        run_quietly({"minisign", "-S", "-l", "-s", sec, "-m", archive, "-x", archive + ".legacy",
                     "-t", "version:1.2.0"}) != 0) {
      return;
    }
    auto parsed = shell::updater::parse_public_key_file(read_file(pub));
    if (!parsed) {
      return;
    }
    key = *parsed;
    prehashed_signature = base64(read_file(archive + ".minisig"));
    legacy_signature = base64(read_file(archive + ".legacy"));
    ready = true;
  }
  ~VerifyFixture() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }

  // Turns each 3 bytes into 4 characters of 6 bits and pads the rest with '='. "Man" gives "TWFu",
  // "Ma" gives "TWE=" and "M" gives "TQ=="; empty input gives an empty string.
  static std::string base64(const std::string& bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Without the cast to unsigned char, a byte of 0x80 or above could be sign-extended and spill
    // ones into its neighbours' bits.
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
    // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
      const unsigned v = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
      out += kAlphabet[(v >> 18) & 63];
      out += kAlphabet[(v >> 12) & 63];
      out += kAlphabet[(v >> 6) & 63];
      out += kAlphabet[v & 63];
    }
    if (i + 1 == bytes.size()) {
      const unsigned v = byte(i) << 16;
      out += kAlphabet[(v >> 18) & 63];
      out += kAlphabet[(v >> 12) & 63];
      out += "==";
    } else if (i + 2 == bytes.size()) {
      const unsigned v = (byte(i) << 16) | (byte(i + 1) << 8);
      out += kAlphabet[(v >> 18) & 63];
      out += kAlphabet[(v >> 12) & 63];
      out += kAlphabet[(v >> 6) & 63];
      out += '=';
    }
    return out;
  }
};

// Built on the first call and shared by all the verify benchmarks, so key generation and signing
// happen once and outside the timed loops.
VerifyFixture& verify_fixture() {
  static VerifyFixture fixture;
  return fixture;
}

void verify_with_updater(benchmark::State& state, bool legacy) {
  auto& fixture = verify_fixture();
  if (!fixture.ready) {
    state.SkipWithError("could not prepare the archive (is minisign installed?)");
    return;
  }
  const auto archive_path = fixture.dir / "archive.tar.gz";
  for (auto _ : state) {
    // Loading belongs to the timed work because `minisign -V` also has to read the file in each of
    // its runs.
    const auto archive = load_archive(archive_path);
    const auto result = shell::updater::verify_archive(
        archive, legacy ? fixture.legacy_signature : fixture.prehashed_signature, fixture.key,
        {"1.2.0", true});
    if (!result.ok()) {
      state.SkipWithError(result.error().text.c_str());
      return;
    }
  }
  // The total over all iterations, from which the library derives the rate: 5 iterations count as
  // 524288000 bytes.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kVerifyBytes));
}

void verify_with_minisign(benchmark::State& state, bool legacy) {
  auto& fixture = verify_fixture();
  if (!fixture.ready) {
    state.SkipWithError("could not prepare the archive (is minisign installed?)");
    return;
  }
  const auto archive = (fixture.dir / "archive.tar.gz").string();
  const auto signature = archive + (legacy ? ".legacy" : ".minisig");
  const auto pub = (fixture.dir / "key.pub").string();
  for (auto _ : state) {
    if (run_quietly({"minisign", "-V", "-q", "-p", pub, "-m", archive, "-x", signature}) != 0) {
      state.SkipWithError("minisign -V failed");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kVerifyBytes));
}

void BM_Verify100MiB_Updater_Prehashed(benchmark::State& state) {
  verify_with_updater(state, false);
}
void BM_Verify100MiB_MinisignCli_Prehashed(benchmark::State& state) {
  verify_with_minisign(state, false);
}
void BM_Verify100MiB_Updater_Legacy(benchmark::State& state) {
  verify_with_updater(state, true);
}
void BM_Verify100MiB_MinisignCli_Legacy(benchmark::State& state) {
  verify_with_minisign(state, true);
}

// A loopback server answering every GET with the same file (Content-Length, sendfile).
class LoopbackServer {
 public:
  explicit LoopbackServer(const fs::path& file) : file_(file) {
    // Fills `port_` only on success, so a port of 0 means that there is no server; running()
    // relies on this.
    listener_ = bench::listen_on_loopback(port_);
    if (listener_ >= 0) {
      thread_ = std::thread([this] { serve(); });
    }
  }
  ~LoopbackServer() {
    // The flag must be set before the shutdown: that makes the blocked accept fail, and serve()
    // then tests the flag and leaves its loop. Otherwise the join below would wait forever.
    stopping_ = true;
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    if (thread_.joinable()) {
      thread_.join();
    }
  }
  [[nodiscard]] std::string url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/archive";
  }
  [[nodiscard]] bool running() const { return port_ != 0; }

 private:
  void serve() {
    while (!stopping_) {
      const int connection = accept(listener_, nullptr, nullptr);
      if (connection < 0) {
        continue;
      }
      // A thread per connection keeps the accept loop free, since answer_with_file returns only
      // after the client has closed its end.
      std::thread([this, connection] { bench::answer_with_file(connection, file_); }).detach();
    }
  }
  fs::path file_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

struct DownloadFixture {
  fs::path dir;
  // Stays null when the temporary folder could not be made, so the benchmarks test the pointer
  // before asking running().
  std::unique_ptr<LoopbackServer> server;
  DownloadFixture() {
    std::string pattern = (fs::temp_directory_path() / "bench-download-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      return;
    }
    dir = pattern;
    write_random_file(dir / "archive", kDownloadBytes);
    // Started only once the file is completely written, so no request can see a partial one.
    server = std::make_unique<LoopbackServer>(dir / "archive");
  }
  ~DownloadFixture() {
    // The server stops accepting before its file is deleted.
    server.reset();
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
};

DownloadFixture& download_fixture() {
  static DownloadFixture fixture;
  return fixture;
}

void BM_Download200MiB_Updater(benchmark::State& state) {
  auto& fixture = download_fixture();
  if (!fixture.server || !fixture.server->running()) {
    state.SkipWithError("the loopback server did not start");
    return;
  }
  shell::updater::Transport transport;
  // The loopback URL is plain http, so the transport has to be told to allow it.
  transport.allow_plain_http = true;
  for (auto _ : state) {
    std::uint64_t received = 0;
    int ends = 0;
    std::uint64_t written = 0;
    // Like curl -o /dev/null: the body is taken and dropped.
    auto result = shell::updater::download_body(
        fixture.server->url(),
        [&](const char* data, std::size_t length) -> shell::Result<void, shell::UpdateError> {
          benchmark::DoNotOptimize(data);
          written += length;
          return {};
        },
        [&](std::size_t length, std::optional<std::uint64_t>) { received += length; },
        [&] { ++ends; }, transport);
    // The bytes handed to the sink and those reported as progress are counted separately; both
    // must equal 209715200, and the end callback must have run exactly once.
    if (!result.ok() || received != kDownloadBytes || written != kDownloadBytes || ends != 1) {
      state.SkipWithError(result.ok() ? "short download" : result.error().text.c_str());
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kDownloadBytes));
}

void BM_Download200MiB_CurlCli(benchmark::State& state) {
  auto& fixture = download_fixture();
  if (!fixture.server || !fixture.server->running()) {
    state.SkipWithError("the loopback server did not start");
    return;
  }
  for (auto _ : state) {
    // -f turns an HTTP error status into a non-zero exit code, so an error page is not timed as a
    // download.
    if (run_quietly({"curl", "-s", "-f", "-o", "/dev/null", fixture.server->url()}) != 0) {
      state.SkipWithError("curl failed");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kDownloadBytes));
}

// Wall-clock time is used here and below because the command-line peers work in child processes,
// whose CPU time would not show up in this process's own.
BENCHMARK(BM_Verify100MiB_Updater_Prehashed)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();
BENCHMARK(BM_Verify100MiB_MinisignCli_Prehashed)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();
BENCHMARK(BM_Verify100MiB_Updater_Legacy)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();
BENCHMARK(BM_Verify100MiB_MinisignCli_Legacy)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();
BENCHMARK(BM_Download200MiB_Updater)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_Download200MiB_CurlCli)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

// Supplies main, so it must stand outside the anonymous namespace. The benchmarks above have
// registered themselves during static initialisation by the time it runs.
BENCHMARK_MAIN();
