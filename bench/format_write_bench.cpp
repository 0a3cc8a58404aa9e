// Formatted output: ten million doubles written to a file through rt::write, five per record
// with "(5(1X,G25.16))" and one per record with "(1X,1P,E15.7)"; the same statements into an
// in-memory sink, to tell the engine's share from the file's.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "runtime/format.h"
#include "runtime/io.h"
#include "runtime/items.h"
#include "runtime/units.h"

namespace {

// Unit number that both file benchmarks open, write to and close. Each BenchFile opens it with
// Replace status, so every benchmark starts writing from the top of a fresh file.
constexpr int BENCH_UNIT = 77;
// Fixes the iteration counts so both file benchmarks write ten million values: 2,000,000 records
// of five with G25.16, and 10,000,000 records of one with E15.7.
constexpr std::int64_t TOTAL_VALUES = 10'000'000;

// Values of both signs over forty decades, so that G takes both of its forms.
const std::vector<double>& values() {
    // Built once, on the first call, and shared by all four benchmarks. It holds 2^20 = 1,048,576
    // values, and the fixed seed makes every run write the same numbers.
    static const std::vector<double> v = [] {
        std::mt19937_64 random(12345);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        std::vector<double> out(1 << 20);
        for (double& x : out) {
            const double r = unit(random);
            // The decade floor(u*40) - 20 runs from -20 to 19, and r - 0.5 lies in [-0.5, 0.5).
            // For example, r = 0.8 and u = 0.55 give 0.3 * 10^2 = 30.
            x = (r - 0.5) * std::pow(10.0, std::floor(unit(random) * 40) - 20);
        }
        return out;
    }();
    return v;
}

// Opens BENCH_UNIT on a temporary file for the lifetime of one benchmark. ok() reports whether
// open returned 0. The destructor closes the unit and deletes the file whether or not the open
// succeeded.
class BenchFile {
public:
    BenchFile() : path_((std::filesystem::temp_directory_path() / "format_write_bench.txt").string()) {
        rt::OpenSpec request;
        request.file = path_;
        request.status = rt::OpenStatus::Replace;
        request.action = rt::Action::Write;
        ok_ = rt::open(BENCH_UNIT, request) == 0;
    }
    ~BenchFile() {
        rt::close(BENCH_UNIT);
        std::error_code ec;
        // The error_code overload keeps a missing file from throwing out of the destructor.
        std::filesystem::remove(path_, ec);
    }
    bool ok() const { return ok_; }

private:
    std::string path_;
    bool ok_ = false;
};

// Appends every record to one big buffer, emptied now and then.
class BufferSink final : public rt::RecordSink {
public:
    BufferSink() { buffer_.reserve(1 << 24); }
    int put_record(std::string_view record) override {
        // Clearing once the size passes 2^24 - 4096 bytes means a record of up to 4095 bytes plus
        // its newline still fits in the reserved capacity. Appends then never reallocate, so no
        // allocation cost is mixed into the engine's time.
        if (buffer_.size() > (1 << 24) - 4096) buffer_.clear();
        buffer_.append(record);
        buffer_.push_back('\n');
        return 0;
    }

private:
    std::string buffer_;
};

void BM_WriteG25_16FivePerRecord(benchmark::State& state) {
    BenchFile file;
    if (!file.ok()) return state.SkipWithError("cannot open the file");
    const std::vector<double>& v = values();
    std::size_t i = 0;
    for (auto _ : state) {
        rt::write(BENCH_UNIT, "(5(1X,G25.16))", std::span<const double>(v.data() + i, 5));
        // Moves to the next five values while a whole window remains, and otherwise goes back to
        // 0. With 1,048,576 values, i = 1,048,570 gives i + 10 = 1,048,580, which exceeds the
        // size, so the next record starts again at 0.
        i = i + 10 <= v.size() ? i + 5 : 0;
    }
    state.SetItemsProcessed(state.iterations() * 5);
}
BENCHMARK(BM_WriteG25_16FivePerRecord)->Iterations(TOTAL_VALUES / 5);

void BM_WriteE15_7OnePerRecord(benchmark::State& state) {
    BenchFile file;
    if (!file.ok()) return state.SkipWithError("cannot open the file");
    const std::vector<double>& v = values();
    std::size_t i = 0;
    for (auto _ : state) {
        rt::write(BENCH_UNIT, "(1X,1P,E15.7)", v[i]);
        // The mask wraps the index because the size is a power of two: 1,048,575 + 1 becomes 0.
        i = (i + 1) & (v.size() - 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteE15_7OnePerRecord)->Iterations(TOTAL_VALUES);

void BM_EngineG25_16FivePerRecord(benchmark::State& state) {
    BufferSink sink;
    const std::vector<double>& v = values();
    std::size_t i = 0;
    for (auto _ : state) {
        // The output object is built anew in each iteration, so setting up the format is timed
        // along with the conversion. Keeping the result of finish stops the compiler from
        // discarding the work.
        rt::FormattedOutput out(sink, "(5(1X,G25.16))");
        for (int k = 0; k < 5; ++k) out.put_real(v[i + k]);
        benchmark::DoNotOptimize(out.finish());
        i = i + 10 <= v.size() ? i + 5 : 0;
    }
    state.SetItemsProcessed(state.iterations() * 5);
}
BENCHMARK(BM_EngineG25_16FivePerRecord);

void BM_EngineE15_7OnePerRecord(benchmark::State& state) {
    BufferSink sink;
    const std::vector<double>& v = values();
    std::size_t i = 0;
    for (auto _ : state) {
        rt::FormattedOutput out(sink, "(1X,1P,E15.7)");
        out.put_real(v[i]);
        benchmark::DoNotOptimize(out.finish());
        i = (i + 1) & (v.size() - 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EngineE15_7OnePerRecord);

}  // namespace
