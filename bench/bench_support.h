#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace bench {

// Runs the registered benchmarks in short repetitions interleaved at random, so that other work
// on the machine weighs on every program alike, reporting through `reporter`. Options on the
// command line override these defaults. Returns the process's exit status.
template <class Reporter>
int run_interleaved(int argc, char** argv, int repetitions, const std::string& min_time,
                    Reporter& reporter) {
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  std::string repetition_flag = "--benchmark_repetitions=" + std::to_string(repetitions);
  std::string min_time_flag = "--benchmark_min_time=" + min_time;
  std::vector<char*> args;
  args.push_back(argv[0]);
  args.push_back(interleave.data());
  args.push_back(repetition_flag.data());
  args.push_back(min_time_flag.data());
  for (int i = 1; i < argc; ++i) {
    args.push_back(argv[i]);
  }
  int arg_count = static_cast<int>(args.size());
  benchmark::Initialize(&arg_count, args.data());
  if (benchmark::ReportUnrecognizedArguments(arg_count, args.data())) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_summary();
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench
