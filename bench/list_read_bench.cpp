// Free-form reading of doubles from a file through a unit: 10 million values, in records as
// a "(5(1X,G25.16))" write makes them and in looser records (E and D exponents, short
// numbers, commas, tabs). Each benchmark reads the whole file once per iteration, either with
// one statement for all values or with one statement per record of five, after one untimed
// pass.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "runtime/io.h"
#include "runtime/units.h"
#include "support/splitmix64.h"

namespace {

constexpr std::size_t VALUES = 10'000'000;
constexpr std::size_t PER_RECORD = 5;
constexpr int UNIT = 30;

// A fixed pseudo-random sequence, the same on every machine.
using Sequence = library_testing::SplitMix64;
constexpr std::uint64_t kSeed = 20240607;

// A value with 16 significant digits: mostly of moderate size, some near the range ends.
double value(Sequence& seq) {
    const double mantissa = 1.0 + seq.uniform() * 9.0;
    const int exp10 = seq.below(5) == 0 ? seq.below(601) - 300 : seq.below(25) - 12;
    char text[40];
    std::snprintf(text, sizeof text, "%s%.15fe%d", seq.below(2) ? "-" : "", mantissa, exp10);
    double x = 0;
    std::from_chars(text, text + std::char_traits<char>::length(text), x);
    return x;
}

// x as G25.16 writes it: fixed form from 0.1 up to 10^16, else 0.dddd with a two-digit
// exponent after E or a three-digit one after its sign alone.
std::string g25_16(double x) {
    char sci[40];
    std::snprintf(sci, sizeof sci, "%.15e", x);  // -d.ddddddddddddddde+XX
    std::string_view s(sci);
    const bool neg = s.front() == '-';
    if (neg) s.remove_prefix(1);
    std::string digits;
    for (char c : s.substr(0, s.find('e')))
        if (c != '.') digits += c;
    int e = 0;
    const std::string_view es = s.substr(s.find('e') + 1);
    std::from_chars(es.data() + (es.front() == '+' ? 1 : 0), es.data() + es.size(), e);
    const int k = e + 1;  // x = 0.digits * 10^k
    std::string body = neg ? "-" : "";
    std::string field;
    if (k >= 0 && k <= 16) {
        if (k == 0) body += '0';
        body += digits.substr(0, static_cast<std::size_t>(k)) + "." + digits.substr(static_cast<std::size_t>(k));
        field = std::string(21 - body.size(), ' ') + body + "    ";
    } else {
        body += "0." + digits;
        char exp[16];
        if (k >= -99 && k <= 99)
            std::snprintf(exp, sizeof exp, "E%+03d", k);
        else
            std::snprintf(exp, sizeof exp, "%+04d", k);
        body += exp;
        field = std::string(25 - body.size(), ' ') + body;
    }
    return field;
}

// x in one of several looser spellings.
std::string loose(double x, Sequence& seq) {
    char text[48];
    switch (seq.below(4)) {
    case 0: std::snprintf(text, sizeof text, "%.15E", x); break;
    case 1: std::snprintf(text, sizeof text, "%.1E", x); break;
    case 2: {
        std::snprintf(text, sizeof text, "%.12e", x);
        for (char* p = text; *p; ++p)
            if (*p == 'e') *p = 'D';
        break;
    }
    default: std::snprintf(text, sizeof text, "%.17g", x); break;
    }
    return text;
}

enum class Style { G25, Loose };

// The data file of a style, written once per run and removed at its end.
class DataFile {
public:
    explicit DataFile(Style style) {
        path_ = (std::filesystem::temp_directory_path() /
                 ("list_read_bench_" + std::to_string(::getpid()) + (style == Style::G25 ? "_g.txt" : "_l.txt")))
                    .string();
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        Sequence seq(kSeed);
        std::string record;
        static const char* const separators[] = {"  ", " , ", ",", "   ", "\t", " ,"};
        for (std::size_t i = 0; i < VALUES; i += PER_RECORD) {
            record.clear();
            for (std::size_t j = 0; j < PER_RECORD; ++j) {
                const double x = value(seq);
                if (style == Style::G25) {
                    record += ' ';
                    record += g25_16(x);
                } else {
                    record += j == 0 ? "   " : separators[seq.below(6)];
                    record += loose(x, seq);
                }
            }
            record += '\n';
            out << record;
        }
    }
    ~DataFile() { std::filesystem::remove(path_); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

const std::string& data_file(Style style) {
    static const DataFile g25(Style::G25);
    static const DataFile loose(Style::Loose);
    return style == Style::G25 ? g25.path() : loose.path();
}

void open_data(benchmark::State& state, Style style) {
    rt::OpenSpec spec;
    spec.file = data_file(style);
    spec.status = rt::OpenStatus::Old;
    spec.action = rt::Action::Read;
    if (rt::open(UNIT, spec) != 0) state.SkipWithError("cannot open the data file");
}

// One pass over the file: one statement for all values, or one per record.
void read_file(benchmark::State& state, Style style, bool by_record, std::vector<double>& values) {
    open_data(state, style);
    if (by_record) {
        for (std::size_t i = 0; i < VALUES; i += PER_RECORD)
            rt::read_list(UNIT, std::span<double>(values.data() + i, PER_RECORD));
    } else {
        rt::read_list(UNIT, values);
    }
    rt::close(UNIT);
    benchmark::DoNotOptimize(values.data());
}

void read_values(benchmark::State& state, Style style, bool by_record) {
    std::vector<double> values(VALUES);
    read_file(state, style, by_record, values);  // untimed: brings the file into memory
    for (auto _ : state) read_file(state, style, by_record, values);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * VALUES));
}

void BM_ListReadG25OneStatement(benchmark::State& state) { read_values(state, Style::G25, false); }
void BM_ListReadG25ByRecord(benchmark::State& state) { read_values(state, Style::G25, true); }
void BM_ListReadLooseOneStatement(benchmark::State& state) { read_values(state, Style::Loose, false); }
void BM_ListReadLooseByRecord(benchmark::State& state) { read_values(state, Style::Loose, true); }

// A pass takes a fraction of a second: several make one measurement.
BENCHMARK(BM_ListReadG25OneStatement)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ListReadG25ByRecord)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ListReadLooseOneStatement)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ListReadLooseByRecord)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
