// harness_main -- the test programs' entry: every test runs headless.
#include "harness.h"
#include <gtest/gtest.h>

namespace {
// A test's temporary folders go when it ends, passed or failed.
class TempDirsListener : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        HarnessTempDirsRemove();
    }
};
}  // namespace

int main(int argc, char** argv)
{
    HarnessHeadless();
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new TempDirsListener);
    return RUN_ALL_TESTS();
}
