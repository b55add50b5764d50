// Entry point of every test program.
#include <gtest/gtest.h>

#include "base/misc/ThreadLocalUtil.h"

int main(int argc, char** argv)
{
    // As in every program: the main thread's per-thread list exists before anything runs.
    ThreadLocalUtil::createThreadCell();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
