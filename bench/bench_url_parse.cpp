// URL parsing throughput: the shell's URL parser beside GLib's g_uri_parse and libcurl's URL API,
// all on the same corpus of a few thousand realistic addresses in the same run. Prints the time
// per address of each and the ratio of each peer to the shell's parser.

#include <benchmark/benchmark.h>

#include <curl/curl.h>
#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench_support.h"
#include "shell/url.h"

namespace {

// A small deterministic generator, so that every run measures the same corpus.
class Lcg {
 public:
  // The seed alone determines the whole sequence.
  explicit Lcg(std::uint64_t seed) : state_(seed) {}
  std::uint32_t next() {
    // Unsigned overflow wraps, which gives the modulus of 2^64. The low bits of such a generator
    // repeat quickly, so the shift drops 33 of them and returns a value below 2^31.
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state_ >> 33);
  }
  // n must not be zero; below(6) gives 0 to 5.
  std::size_t below(std::size_t n) { return next() % n; }
  bool chance(unsigned percent) { return next() % 100 < percent; }

 private:
  std::uint64_t state_;
};

// The order and length of these lists feed the index draws, so editing them changes the corpus and
// makes timings incomparable with earlier ones.
const std::vector<std::string> kWords = {
    "news",    "shop",   "blog",     "search", "account", "login",  "products", "item",
    "images",  "static", "api",      "v2",     "users",   "orders", "cart",     "help",
    "docs",    "guide",  "download", "media",  "video",   "music",  "photos",   "about",
    "contact", "terms",  "privacy",  "feed",   "events",  "jobs",   "maps",     "weather"};
const std::vector<std::string> kDomains = {
    "example", "tarvik", "shortlink", "qrcodes",   "northwind", "contoso",  "fabrikam",
    "acme",    "globex", "initech",   "umbrella",  "hooli",     "vandelay", "wonka",
    "stark",   "wayne",  "oscorp",    "cyberdyne", "tyrell",    "soylent"};
const std::vector<std::string> kTlds = {"com", "org", "net", "io", "de", "co.uk", "example"};
// The empty entry yields a bare domain such as "acme.com".
const std::vector<std::string> kSubdomains = {"www.", "",        "api.", "cdn.",
                                              "m.",   "static.", "app.", "login."};

// Each draw advances the shared generator, so adding, removing or reordering one changes the
// addresses that follow as well as this one.
std::string make_url(Lcg& rng) {
  std::string url = rng.chance(80) ? "https://" : "http://";
  if (rng.chance(2)) {
    url += "user:secret@";
  }
  if (rng.chance(3)) {
    // The first number is 1 to 223 and the last 1 to 254, while the middle two span 0 to 255.
    url += std::to_string(rng.below(223) + 1);
    url += '.';
    url += std::to_string(rng.below(256));
    url += '.';
    url += std::to_string(rng.below(256));
    url += '.';
    url += std::to_string(rng.below(254) + 1);
  } else {
    std::string host = kSubdomains[rng.below(kSubdomains.size())];
    host += kDomains[rng.below(kDomains.size())];
    host += '.';
    host += kTlds[rng.below(kTlds.size())];
    if (rng.chance(5) && !host.empty()) {
      host[0] = static_cast<char>(host[0] - 'a' + 'A');
    }
    url += host;
  }
  if (rng.chance(10)) {
    url += ':';
    url += std::to_string(8000 + rng.below(2000));
  }
  const std::size_t segments = rng.below(6);
  for (std::size_t i = 0; i < segments; ++i) {
    url += "/";
    // Of ten kinds, 0 to 5 give a word, 6 and 7 a number below 1000000, 8 two words joined by an
    // encoded space, and 9 a word with ".html".
    const std::size_t kind = rng.below(10);
    if (kind < 6) {
      url += kWords[rng.below(kWords.size())];
    } else if (kind < 8) {
      url += std::to_string(rng.next() % 1000000);
    } else if (kind == 8) {
      url += kWords[rng.below(kWords.size())];
      url += "%20";
      url += kWords[rng.below(kWords.size())];
    } else {
      url += kWords[rng.below(kWords.size())];
      url += ".html";
    }
  }
  // An address without segments gets its slash without a draw, so a query or fragment never
  // directly follows the host or port.
  if (segments == 0 || rng.chance(20)) {
    url += "/";
  }
  if (rng.chance(40)) {
    const std::size_t params = rng.below(4) + 1;
    for (std::size_t i = 0; i < params; ++i) {
      url += i == 0 ? "?" : "&";
      url += kWords[rng.below(kWords.size())];
      url += '=';
      url +=
          rng.chance(50) ? std::to_string(rng.next() % 100000) : kWords[rng.below(kWords.size())];
    }
  }
  if (rng.chance(10)) {
    url += '#';
    url += kWords[rng.below(kWords.size())];
  }
  return url;
}

// Built once, on the first call, and returned by reference afterwards, so the benchmarks and the
// summary share the same 4000 addresses.
const std::vector<std::string>& corpus() {
  static const std::vector<std::string> urls = [] {
    Lcg rng(20260715);
    std::vector<std::string> out;
    out.reserve(4000);
    for (int i = 0; i < 4000; ++i) {
      out.push_back(make_url(rng));
    }
    return out;
  }();
  return urls;
}

void set_counters(benchmark::State& state, std::int64_t failures) {
  // The counter below multiplies this by the iterations, divides by the time and inverts the
  // result: 100 passes over 4000 addresses in 0.4 s make 1000000 per second, shown as 1
  // microsecond each.
  const auto count = static_cast<double>(corpus().size());
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(corpus().size()));
  // Seconds per address (printed with an SI prefix: "1.2u" is 1.2 microseconds).
  state.counters["time_per_url"] = benchmark::Counter(
      count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["failures"] = static_cast<double>(failures);
}

void BM_ShellUrlParse(benchmark::State& state) {
  std::int64_t failures = 0;
  for (auto _ : state) {
    // Reset on each pass, so the counter shows rejections per corpus, not a total that grows with
    // the iterations.
    failures = 0;
    for (const auto& text : corpus()) {
      auto url = shell::Url::parse(text);
      failures += url ? 0 : 1;
      benchmark::DoNotOptimize(url);
    }
  }
  set_counters(state, failures);
}
BENCHMARK(BM_ShellUrlParse);

void BM_GlibUriParse(benchmark::State& state) {
  std::int64_t failures = 0;
  for (auto _ : state) {
    failures = 0;
    for (const auto& text : corpus()) {
      // The null error argument means no error record is built for a rejected address.
      GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_PARSE_RELAXED, nullptr);
      benchmark::DoNotOptimize(uri);
      if (uri == nullptr) {
        ++failures;
      } else {
        // Releasing the result is timed too, just as the shell's result is destroyed inside its
        // loop.
        g_uri_unref(uri);
      }
    }
  }
  set_counters(state, failures);
}
BENCHMARK(BM_GlibUriParse);

// A fresh handle per address, as each parse above builds a fresh record.
void BM_CurlUrlSet(benchmark::State& state) {
  std::int64_t failures = 0;
  for (auto _ : state) {
    failures = 0;
    for (const auto& text : corpus()) {
      // Creating and freeing the handle both fall within the timed loop. The flag lets libcurl
      // accept schemes it has no support for, so acceptance does not depend on the protocols it
      // was built with.
      CURLU* handle = curl_url();
      const CURLUcode code =
          curl_url_set(handle, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
      failures += code == CURLUE_OK ? 0 : 1;
      benchmark::DoNotOptimize(handle);
      curl_url_cleanup(handle);
    }
  }
  set_counters(state, failures);
}
BENCHMARK(BM_CurlUrlSet);

// One handle reused for every address: libcurl's cheapest way to parse many.
void BM_CurlUrlSetReusedHandle(benchmark::State& state) {
  std::int64_t failures = 0;
  // Made outside the loop, so its allocation is not timed; setting a complete address replaces the
  // parts left by the one before.
  CURLU* handle = curl_url();
  for (auto _ : state) {
    failures = 0;
    for (const auto& text : corpus()) {
      const CURLUcode code =
          curl_url_set(handle, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
      failures += code == CURLUE_OK ? 0 : 1;
      benchmark::DoNotOptimize(handle);
    }
  }
  curl_url_cleanup(handle);
  set_counters(state, failures);
}
BENCHMARK(BM_CurlUrlSetReusedHandle);

// Reports as usual and keeps the CPU time per address of every repetition for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      // Repetitions also produce aggregate rows such as mean and median; counting those as samples
      // would distort the summary.
      if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0) {
        // The accumulated time is in seconds over all iterations: 0.1 s for 50 passes over 4000
        // addresses is 500 ns per address.
        samples_[run.run_name.function_name].push_back(run.cpu_accumulated_time * 1e9 /
                                                       static_cast<double>(run.iterations) /
                                                       static_cast<double>(corpus().size()));
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Call after the benchmarks have run. If a filter left out the shell's parser, there is nothing
  // to compare with and nothing is printed.
  void print_summary() {
    // This text must equal the registered function's name, so renaming the benchmark means
    // changing it here too.
    const auto own = samples_.find("BM_ShellUrlParse");
    if (own == samples_.end()) {
      return;
    }
    const double own_median = median(own->second);
    const double own_min = minimum(own->second);
    std::printf("\nURL parsing, %zu addresses, CPU time per address (median / fastest of %zu):\n",
                corpus().size(), own->second.size());
    std::printf("  %-28s %8.1f / %8.1f ns\n", own->first.c_str(), own_median, own_min);
    for (auto& [name, values] : samples_) {
      if (name != own->first) {
        const double peer_median = median(values);
        const double peer_min = minimum(values);
        // A ratio above 1 means the peer is slower: 300 ns against 200 ns prints 1.50.
        std::printf("  %-28s %8.1f / %8.1f ns   peer/shell %.2f / %.2f\n", name.c_str(),
                    peer_median, peer_min, peer_median / own_median, peer_min / own_min);
      }
    }
  }

 private:
  // Sorts the caller's samples in place, so their run order is lost. The list must not be empty,
  // which holds because a map entry is created together with its first sample. With 15 samples it
  // takes the eighth; an even count takes the upper of the middle two.
  static double median(std::vector<double>& values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  }
  static double minimum(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
  }

  std::map<std::string, std::vector<double>> samples_;
};

}  // namespace

int main(int argc, char** argv) {
  // libcurl's global setup comes before any handle is made, and its cleanup after the last is
  // freed, also when run_interleaved returns early over an unknown option.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  SummaryReporter reporter;
  // Fifteen short repetitions per parser give the median and fastest figures their samples.
  const int status = bench::run_interleaved(argc, argv, 15, "0.1", reporter);
  curl_global_cleanup();
  return status;
}
