// Record throughput of the unit layer: formatted records of about 130 characters written
// through write_record and read back through read_record, as the listings and the
// data-exchange readers use them.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <string>

#include "runtime/units.h"

namespace {

constexpr int bench_unit = 40;
constexpr long records_per_file = 2'000'000;

std::string record_of_130() {
    std::string r;
    for (int i = 0; i < 10; ++i) r += "  1.234567890123E+00";
    r.resize(130, ' ');
    return r;
}

// A directory of its own for the files of one benchmark.
class BenchDir {
public:
    BenchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "units_bench_XXXXXX").string();
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~BenchDir() {
        rt::reset_units();
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    std::string file(const char* name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void write_file(const std::string& name, long records) {
    rt::OpenSpec request;
    request.file = name;
    request.status = rt::OpenStatus::Replace;
    rt::open(bench_unit, request);
    const std::string record = record_of_130();
    for (long i = 0; i < records; ++i) rt::write_record(bench_unit, record);
    rt::close(bench_unit);
}

void BM_WriteRecords(benchmark::State& state) {
    BenchDir dir;
    const std::string name = dir.file("write.txt");
    for (auto _ : state) write_file(name, records_per_file);
    state.SetItemsProcessed(state.iterations() * records_per_file);
    state.SetBytesProcessed(state.iterations() * records_per_file * 131);
}
BENCHMARK(BM_WriteRecords)->Unit(benchmark::kMillisecond);

// The same records into /dev/null: the cost of the layer alone, without the page cache.
void BM_WriteRecordsLayerOnly(benchmark::State& state) {
    for (auto _ : state) write_file("/dev/null", records_per_file);
    state.SetItemsProcessed(state.iterations() * records_per_file);
    state.SetBytesProcessed(state.iterations() * records_per_file * 131);
}
BENCHMARK(BM_WriteRecordsLayerOnly)->Unit(benchmark::kMillisecond);

void BM_ReadRecords(benchmark::State& state) {
    BenchDir dir;
    const std::string name = dir.file("read.txt");
    write_file(name, records_per_file);
    rt::OpenSpec request;
    request.file = name;
    request.status = rt::OpenStatus::Old;
    std::string record;
    long count = 0;
    for (auto _ : state) {
        rt::open(bench_unit, request);
        while (rt::read_record(bench_unit, record) == 0) ++count;
        rt::close(bench_unit);
    }
    benchmark::DoNotOptimize(count);
    state.SetItemsProcessed(state.iterations() * records_per_file);
    state.SetBytesProcessed(state.iterations() * records_per_file * 131);
}
BENCHMARK(BM_ReadRecords)->Unit(benchmark::kMillisecond);

void BM_UnitIsOpenSearch(benchmark::State& state) {
    // The search for a free unit of 10..1000, as the data-exchange registry does it.
    for (auto _ : state) {
        int free_unit = -1;
        for (int u = 10; u <= 1000 && free_unit < 0; ++u)
            if (!rt::unit_is_open(u) && u == 1000) free_unit = u;
        benchmark::DoNotOptimize(free_unit);
    }
}
BENCHMARK(BM_UnitIsOpenSearch);

}  // namespace
