// Where a reader departs on purpose from the reference that a fixture holds: the case, the
// place in it (a statement or an item, counted from 1) and what the reader gives there
// instead. A test takes the reference with the departures put in, and checks that each
// departure names a place of the fixture where the reference says something else.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace library_testing {

struct Departure {
    std::string_view case_name;
    std::size_t place;
    std::string_view report;
};

// What the reader gives at `place` of the case `name`: the departure stated there, else what
// the reference gives.
inline std::string expected_report(std::span<const Departure> departures, std::string_view name, std::size_t place,
                                   const std::string& reference) {
    for (const Departure& d : departures)
        if (d.case_name == name && d.place == place) return std::string(d.report);
    return reference;
}

// Each departure names a place of a reference case where the reference gives something else.
// `reference_at(name, place)` is what the reference gives there, or nullptr when the fixture
// has no such case or place.
template <class ReferenceAt>
void expect_departures_differ(std::span<const Departure> departures, ReferenceAt reference_at) {
    for (const Departure& d : departures) {
        const std::string* reference = reference_at(d.case_name, d.place);
        if (reference == nullptr) {
            ADD_FAILURE() << "no place " << d.place << " in case " << d.case_name;
        } else {
            EXPECT_NE(*reference, d.report) << "case " << d.case_name << ", place " << d.place;
        }
    }
}

}  // namespace library_testing
