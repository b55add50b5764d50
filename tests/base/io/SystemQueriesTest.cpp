#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "base/io/SystemQueries.h"

TEST(SystemQueries, FormatByteSizeDropsRemainders)
{
    struct Case
    {
        uint64_t bytes;
        const char* expected;
    };
    const Case cases[] = {
        {0, "0.000 bytes"},          {999, "999.000 bytes"},      {1000, "1.000 kB"},
        {1500, "1.000 kB"},          {999999, "999.000 kB"},      {1000000, "1.000 MB"},
        {1000000000, "1.000 GB"},    {999999999999ULL, "999.000 GB"}, {5000000000000000ULL, "5000.000 TB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatByteSize(c.bytes), c.expected) << c.bytes;
}

TEST(SystemQueries, MakeLocalTimeNormalisesAndUsesTheDatesDaylightSaving)
{
    const char* oldTz = std::getenv("TZ");
    const std::string saved = oldTz != nullptr ? oldTz : "";
    // Central European time with its summer rule, independent of installed zone files.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();

    EXPECT_EQ(makeLocalTime(2024, 2, 30, 0, 0, 0), makeLocalTime(2024, 3, 1, 0, 0, 0));
    EXPECT_EQ(makeLocalTime(2023, 13, 1, 0, 0, 0), makeLocalTime(2024, 1, 1, 0, 0, 0));
    // Noon in summer is 10:00 UTC and noon in winter 11:00 UTC, whatever today is.
    EXPECT_EQ(makeLocalTime(2024, 7, 1, 12, 0, 0), 1719828000);
    EXPECT_EQ(makeLocalTime(2024, 1, 15, 12, 0, 0), 1705316400);

    if (oldTz != nullptr)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(SystemQueries, OsVersionTextFromItsSources)
{
    EXPECT_EQ(buildOsVersionString("Linux", "6.1.0-18-amd64", "x86_64", "Debian GNU/Linux 12 (bookworm)"),
              "Linux 6.1.0-18-amd64 (Debian GNU/Linux 12 (bookworm)) 64-bit");
    EXPECT_EQ(buildOsVersionString("Linux", "6.1.0", "i686", ""), "Linux 6.1.0 32-bit");
    EXPECT_EQ(buildOsVersionString("Linux", "6.1.0", "aarch64", ""), "Linux 6.1.0");

    std::string text;
    getOsVersionString(text);
    EXPECT_EQ(text.rfind("Linux", 0), 0u) << text;
}

TEST(SystemQueries, MachineAndUser)
{
    std::string name;
    EXPECT_TRUE(getUserName(name));
    EXPECT_FALSE(name.empty());
    std::string cpu = "unknown";
    getCpuName(cpu);
    EXPECT_FALSE(cpu.empty());
#if defined(__x86_64__)
    EXPECT_TRUE(is64BitWindows());
#endif
}
