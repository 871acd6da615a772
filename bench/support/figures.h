#pragma once

namespace bench_support {

// Runs the registered benchmarks as benchmark_main does, but their figures
// alone go to standard output: anything else the process prints (the
// client's log, a child server's banner) goes to standard error, so that
// --benchmark_format=json gives JSON that parses.
int run_benchmarks(int argc, char** argv);

} // namespace bench_support
