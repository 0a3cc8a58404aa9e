// The equation language. The first line of an input holds the names of the values (at most
// eight), the second their values and the third their transformation codes (ITRANS: 0
// adjustable, 1 log-transformed, -10000 fixed, another negative code tied; 0 when missing);
// each further line (at most four) is an equation. Every equation is parsed and installed in
// the store, evaluated from the store (and once more from the items of a fresh parse), its
// count of each name taken, then its linear coefficients found and the log-transformed
// parameters edited, the way the prior information uses it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "equations/equations.h"
#include "fuzz_input.h"

namespace {

constexpr std::size_t kMaxNames = 8;
constexpr int kMaxEquations = 4;

struct Values {
    std::vector<rt::FixedText> names;
    std::vector<double> values;
    std::vector<int> itrans;
};

Values values_of(std::string_view& text) {
    using namespace fuzz_input;
    Values v;
    const std::vector<std::string_view> names = words_of(take_line(text));
    const std::vector<std::string_view> values = words_of(take_line(text));
    const std::vector<std::string_view> codes = words_of(take_line(text));
    for (std::size_t k = 0; k < names.size() && k < kMaxNames; ++k) {
        v.names.emplace_back(EQN_NAME_LENGTH, names[k]);
        double value = 1.0;
        if (k < values.size()) value = std::strtod(std::string(values[k]).c_str(), nullptr);
        v.values.push_back(value);
        v.itrans.push_back(int_word(codes, k, 0));
    }
    return v;
}

void run_equation(const Values& v, int ieqn, std::string_view text) {
    const int nvar = static_cast<int>(v.names.size());
    const std::string name = "eq_" + std::to_string(ieqn);
    int ifail = 0, itype = 0;
    double rval = 0.0;
    bool lval = false;
    EQN_INI_INSTALL(ifail, ieqn, name, text);
    if (ifail == 0) {
        EQN_EVALUATE(ifail, ieqn, nvar, v.names, v.values, itype, rval, lval, -1.0e35);
        for (const rt::FixedText& n : v.names) {
            int count = 0;
            EQN_COUNT_ITEM(ifail, count, n.trimmed());
        }
        rt::FixedText stored(EQN_NAME_LENGTH);
        EQN_GETNAME(ifail, ieqn, stored);
    }
    EQN_PARSE(ifail, name, text);
    if (ifail == 0) EQN_EVALUATE(ifail, 0, nvar, v.names, v.values, itype, rval, lval, std::nullopt, name);

    const int nadjustable =
        static_cast<int>(std::count_if(v.itrans.begin(), v.itrans.end(), [](int c) { return c >= 0; }));
    std::vector<double> x(v.names.size()), coef(static_cast<std::size_t>(nadjustable));
    double constant = 0.0;
    std::string edited;
    bool convert = true;
    EQN_LINEAR_COEFFS(ifail, name, text, nvar, 0, v.names, v.itrans, v.values, constant, x, coef);
    EQN_LINEAR_COEFFS(ifail, name, text, nvar, 0, v.names, v.itrans, v.values, constant, x, coef, &edited, &convert);
    convert = true;
    EQN_PARSE_EDIT(ifail, name, text, nvar, v.names, v.itrans, edited, convert);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace fuzz_input;
    std::string_view text = as_text(data, size);
    const Values v = values_of(text);
    std::vector<std::string_view> equations;
    while (!text.empty() && static_cast<int>(equations.size()) < kMaxEquations) {
        std::string_view line = take_line(text);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        equations.push_back(line);
    }
    begin_input();
    run_to_stop([&] {
        int ifail = 0;
        EQN_INI(ifail, static_cast<int>(equations.size()));
        if (ifail != 0) return;
        for (std::size_t k = 0; k < equations.size(); ++k) run_equation(v, static_cast<int>(k) + 1, equations[k]);
        EQN_DEALLOCATE();
    });
    return 0;
}
