// harness_main -- the test programs' entry: every test runs headless.
#include "harness.h"
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    HarnessHeadless();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
