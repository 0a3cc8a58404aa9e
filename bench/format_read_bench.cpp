// Format texts and formatted input: looking up a format in the cache (once per statement in
// every loop of the programs), parsing one, and reading records of five reals with
// "(5(1X,G25.16))" and of mixed fields from internal texts.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "runtime/format.h"
#include "runtime/io.h"

namespace {

const char* const TEXT = "(1X,A,3(I5,1X,F10.3),:,/)";

void BM_FormatCacheHit(benchmark::State& state) {
    std::string error;
    std::string_view text = TEXT;
    for (auto _ : state) {
        const rt::Format* f = rt::FormatRef(text).resolve(error);
        benchmark::DoNotOptimize(f);
    }
}
BENCHMARK(BM_FormatCacheHit);

// Two texts in turn: the one-entry memo misses every time and the hash table answers.
void BM_FormatCacheAlternating(benchmark::State& state) {
    std::string error;
    std::string_view texts[2] = {TEXT, "(5(1X,G25.16))"};
    std::size_t i = 0;
    for (auto _ : state) {
        const rt::Format* f = rt::FormatRef(texts[i++ & 1]).resolve(error);
        benchmark::DoNotOptimize(f);
    }
}
BENCHMARK(BM_FormatCacheAlternating);

void BM_FormatParse(benchmark::State& state) {
    std::string error;
    for (auto _ : state) {
        auto f = rt::Format::parse(TEXT, error);
        benchmark::DoNotOptimize(f.get());
    }
}
BENCHMARK(BM_FormatParse);

void BM_ReadFiveReals(benchmark::State& state) {
    const std::string record =
        "  1.234567890123457E+00 -9.876543210987654E-12  3.000000000000000E+300"
        "  4.940656458412465E-324  0.5000000000000000     ";
    double v[5];
    for (auto _ : state) {
        int s = rt::try_read_internal(record, "(5(1X,G25.16))", v);
        benchmark::DoNotOptimize(s);
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations() * 5);
}
BENCHMARK(BM_ReadFiveReals);

void BM_ReadMixedRecord(benchmark::State& state) {
    const std::string record = "OBS_0001            12  1.50E+01     0.25 T";
    std::string name(20, ' ');
    int n = 0;
    double a = 0, b = 0;
    bool flag = false;
    for (auto _ : state) {
        int s = rt::try_read_internal(record, "(A20,I4,E10.2,F9.2,L2)", name, n, a, b, flag);
        benchmark::DoNotOptimize(s);
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(BM_ReadMixedRecord);

}  // namespace
