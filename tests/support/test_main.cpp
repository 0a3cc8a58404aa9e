// The main of every test program: GoogleTest's, with one guard between cases. A case that runs
// a program's body (rt::run_program) leaves the floating-point mode as a program runs, with
// denormals flushed to zero; each case starts in the mode the process started with, as it
// would in a process of its own.
#include <gtest/gtest.h>

#include <cfenv>

namespace {

class FloatingPointModeAtStart : public ::testing::EmptyTestEventListener {
public:
    FloatingPointModeAtStart() { std::fegetenv(&at_start_); }
    void OnTestStart(const ::testing::TestInfo&) override { std::fesetenv(&at_start_); }

private:
    std::fenv_t at_start_{};
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FloatingPointModeAtStart);
    return RUN_ALL_TESTS();
}
