#include "figures.h"

// The main of every benchmark that has none of its own.
int main(int argc, char** argv) {
    return bench_support::run_benchmarks(argc, argv);
}
