// Entry point of every test program.
#include <gtest/gtest.h>

#include "base/misc/Thread.h"

int main(int argc, char** argv)
{
    // As in every program: the main thread is known and its per-thread list exists before anything
    // runs.
    initializeMainThread();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
