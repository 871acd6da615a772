#include "figures.h"

#include <benchmark/benchmark.h>
#include <ext/stdio_filebuf.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <unistd.h>

namespace bench_support {

int run_benchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Made while standard output is still the figures' own, so that it
    // colours them only for a terminal there.
    std::unique_ptr<benchmark::BenchmarkReporter> reporter(
        benchmark::CreateDefaultDisplayReporter());
    std::fflush(stdout);
    std::cout.flush();
    int figures = dup(STDOUT_FILENO);
    if (figures < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::perror("Could not keep standard output for the figures");
        return 1;
    }
    {
        __gnu_cxx::stdio_filebuf<char> buffer(figures, std::ios::out);
        std::ostream out(&buffer);
        reporter->SetOutputStream(&out);
        reporter->SetErrorStream(&std::cerr);
        benchmark::RunSpecifiedBenchmarks(reporter.get());
        out.flush();
    }
    benchmark::Shutdown();
    return 0;
}

} // namespace bench_support
