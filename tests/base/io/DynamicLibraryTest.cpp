#include <gtest/gtest.h>

#include "base/io/DynamicLibrary.h"
#include "support/CaptureLogSink.h"

TEST(DynamicLibrary, LoadsInOrderAndResolvesSymbols)
{
    int32_t first = 0;
    int32_t second = 0;
    ASSERT_TRUE(loadDynamicLibrary("libvulkan.so.1", &first));
    ASSERT_TRUE(loadDynamicLibrary("libvulkan.so.1", &second));
    EXPECT_EQ(second, first + 1);
    EXPECT_NE(getDynamicLibrarySymbol(first, "vkGetInstanceProcAddr"), nullptr);
    EXPECT_EQ(getDynamicLibrarySymbol(first, "noSuchSymbol"), nullptr);
    EXPECT_EQ(getDynamicLibrarySymbol(second + 100, "vkGetInstanceProcAddr"), nullptr);
}

TEST(DynamicLibrary, MissingLibraryLogsProgramAndFolder)
{
    testutil::CaptureLogSink log;
    int32_t id = -7;
    EXPECT_FALSE(loadDynamicLibrary("libvantor-missing.so", &id));
    EXPECT_EQ(id, -7);
    const auto entries = log.entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].text, "LoadLibrary(libvantor-missing.so) failed with error 126\n");
    EXPECT_EQ(entries[1].text.rfind(" - module filename is '/", 0), 0u);
    EXPECT_EQ(entries[2].text.rfind(" - CWD is '/", 0), 0u);
}
