// The cost of one command-access check with Pellora's compiled permission tables, for calls
// that are admitted and calls that are refused, beside a peer in the same run: parsing the page
// URL (which every check needs) and one plain std::map lookup of the command key. Prints the CPU
// time per check of each and the ratio of the check to the peer.
//
// "check" is the whole check made call by call: parse the document URL, tell a built-in page
// from a remote one, consult the tables. "tables only" is the table part alone, with the URL
// parsed beforehand. "admitted set" is what the shell does for each call: the set of commands
// the window's page may call is resolved once per origin, and a call compares its document's
// address with the one the set was asked for and looks its key up; "resolve" is the one-off
// cost of making the set when a page of another origin calls for the first time.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "context/pellora_context.h"
#include "pellora/build_config.h"
#include "shell/command_access.h"
#include "shell/page_scheme.h"
#include "shell/result.h"
#include "shell/url.h"

namespace {

struct AccessCase {
  std::string name;
  std::string key;
  std::string window;
  std::string page_url;
  bool admitted;
};

std::string service_page(const char* path) {
  return "https://" + std::string(pellora::build::kServiceHost) + path;
}

const std::vector<AccessCase>& cases() {
  static const std::vector<AccessCase> all = {
      {"admit/service_command", "mac_auth_state", "main", service_page("/dashboard"), true},
      {"admit/window_drag", "plugin:window|start_dragging", "settings",
       service_page("/settings/profile"), true},
      {"admit/start_page_local", "plugin:event|listen", "main", "app://localhost/index.html", true},
      {"refuse/unknown_key", "mac_no_such_command", "main", service_page("/dashboard"), false},
      {"refuse/other_origin", "mac_auth_state", "main", "https://elsewhere.example/dashboard",
       false},
      {"refuse/unnamed_window", "mac_auth_state", "popup", service_page("/dashboard"), false},
  };
  return all;
}

const shell::CommandAccessTables& tables() {
  static const auto compiled = [] {
    auto result = pellora::compile_permission_tables();
    if (!result) {
      shell::fatal("the permission tables do not compile: " + result.error().text);
    }
    return std::make_unique<const shell::CommandAccessTables>(std::move(*result));
  }();
  return *compiled;
}

// The peer's map: every key of the allowed table, in a map with the default comparison.
const std::map<std::string, std::size_t>& peer_map() {
  static const auto map = [] {
    std::map<std::string, std::size_t> out;
    for (const auto& [key, entries] : tables().command_access_table()) {
      out.emplace(key, entries.size());
    }
    return out;
  }();
  return map;
}

// The check as the bridge makes it for a call from `window_label` on the page `page_url`.
bool check(const AccessCase& c) {
  auto url = shell::Url::parse(c.page_url);
  const shell::Url* page = url ? &*url : nullptr;
  const bool local = url && url->scheme() == shell::kAppPageScheme;
  return shell::check_command_access(tables(), c.key, shell::CommandCaller{c.window, page, local})
      .ok();
}

void BM_Check(benchmark::State& state, const AccessCase* c) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(check(*c));
  }
}

void BM_TablesOnly(benchmark::State& state, const AccessCase* c) {
  const auto url = shell::Url::parse(c->page_url);
  const shell::Url* page = url ? &*url : nullptr;
  const bool local = url && url->scheme() == shell::kAppPageScheme;
  const shell::CommandCaller caller{c->window, page, local};
  for (auto _ : state) {
    auto result = shell::check_command_access(tables(), c->key, caller);
    benchmark::DoNotOptimize(result);
  }
}

void BM_AdmittedSet(benchmark::State& state, const AccessCase* c) {
  const auto url = shell::Url::parse(c->page_url);
  const shell::Url* page = url ? &*url : nullptr;
  const bool local = url && url->scheme() == shell::kAppPageScheme;
  const auto admitted =
      shell::AdmittedCommands::resolve(tables(), shell::CommandCaller{c->window, page, local});
  const std::string asked_for = c->page_url;
  for (auto _ : state) {
    // The document of the call, as the bridge hands it over, against the set's own.
    const std::string& document = c->page_url;
    benchmark::DoNotOptimize(document == asked_for);
    auto result = admitted.check(c->key);
    benchmark::DoNotOptimize(result);
  }
}

void BM_Resolve(benchmark::State& state, const AccessCase* c) {
  for (auto _ : state) {
    auto url = shell::Url::parse(c->page_url);
    const shell::Url* page = url ? &*url : nullptr;
    const bool local = url && url->scheme() == shell::kAppPageScheme;
    auto scope = shell::admission_scope(tables(), page, local);
    benchmark::DoNotOptimize(scope);
    auto admitted =
        shell::AdmittedCommands::resolve(tables(), shell::CommandCaller{c->window, page, local});
    benchmark::DoNotOptimize(admitted);
  }
}

void BM_Peer(benchmark::State& state, const AccessCase* c) {
  const auto& map = peer_map();
  for (auto _ : state) {
    auto url = shell::Url::parse(c->page_url);
    benchmark::DoNotOptimize(url);
    const auto found = map.find(c->key);
    benchmark::DoNotOptimize(found);
  }
}

// Every case must come out as its name says, or the figures would describe something else.
void verify_cases() {
  for (const auto& c : cases()) {
    auto url = shell::Url::parse(c.page_url);
    const shell::Url* page = url ? &*url : nullptr;
    const bool local = url && url->scheme() == shell::kAppPageScheme;
    const bool by_set =
        shell::AdmittedCommands::resolve(tables(), shell::CommandCaller{c.window, page, local})
            .admits(c.key);
    if (check(c) != c.admitted || by_set != c.admitted) {
      shell::fatal("case " + c.name + " is " + (c.admitted ? "refused" : "admitted") +
                   " by the tables");
    }
  }
}

void register_benchmarks() {
  for (const auto& c : cases()) {
    benchmark::RegisterBenchmark(("check/" + c.name).c_str(), BM_Check, &c);
    benchmark::RegisterBenchmark(("tables_only/" + c.name).c_str(), BM_TablesOnly, &c);
    benchmark::RegisterBenchmark(("admitted_set/" + c.name).c_str(), BM_AdmittedSet, &c);
    benchmark::RegisterBenchmark(("resolve/" + c.name).c_str(), BM_Resolve, &c);
    benchmark::RegisterBenchmark(("peer/" + c.name).c_str(), BM_Peer, &c);
  }
}

// Reports as usual and keeps the CPU time per check of every repetition for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0) {
        samples_[run.run_name.function_name].push_back(run.cpu_accumulated_time * 1e9 /
                                                       static_cast<double>(run.iterations));
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void print_summary() {
    std::printf(
        "\nCommand-access check with the program's tables, CPU ns per check (median of the "
        "repetitions)\npeer: Url::parse of the page URL + std::map<std::string, ...> lookup of "
        "the key\n\n");
    std::printf("  %-26s %10s %12s %10s %12s %12s %10s\n", "case", "check", "tables only",
                "peer", "check/peer", "admitted set", "set/peer");
    for (const auto& c : cases()) {
      if (!samples_.contains("check/" + c.name) || !samples_.contains("peer/" + c.name)) {
        continue;  // left out by a filter
      }
      const double whole = median("check/" + c.name);
      const double tables_part = median("tables_only/" + c.name);
      const double peer = median("peer/" + c.name);
      const double by_set = median("admitted_set/" + c.name);
      std::printf("  %-26s %10.1f %12.1f %10.1f %12.2f %12.1f %10.2f\n", c.name.c_str(), whole,
                  tables_part, peer, peer > 0 ? whole / peer : 0.0, by_set,
                  peer > 0 ? by_set / peer : 0.0);
    }
    std::printf("\nResolving the set once, when a page of another origin first calls (CPU us)\n");
    for (const auto& c : cases()) {
      if (samples_.contains("resolve/" + c.name)) {
        std::printf("  %-26s %10.1f\n", c.name.c_str(), median("resolve/" + c.name) / 1000.0);
      }
    }
  }

 private:
  double median(const std::string& name) {
    auto found = samples_.find(name);
    if (found == samples_.end() || found->second.empty()) {
      return 0.0;
    }
    auto& values = found->second;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  }

  std::map<std::string, std::vector<double>> samples_;
};

}  // namespace

int main(int argc, char** argv) {
  verify_cases();
  register_benchmarks();
  SummaryReporter reporter;
  return bench::run_interleaved(argc, argv, 9, "0.05", reporter);
}
