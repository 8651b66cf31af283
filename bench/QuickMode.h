#pragma once

#include <cstdlib>
#include <string_view>

// SONBREL_BENCH_QUICK=1 runs a benchmark through once at its fewest repetitions and shortest
// cases, so that a test can check that it still runs and prints its figures. Those figures
// then say little; ./bench.sh runs the full measurement.
inline bool QuickBench()
{
    const char* value = std::getenv("SONBREL_BENCH_QUICK");
    return value && *value && std::string_view(value) != "0";
}

// `full` normally, `quick` in the quick mode.
template <class T> T BenchSize(T full, T quick) { return QuickBench() ? quick : full; }
