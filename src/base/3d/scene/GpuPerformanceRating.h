#pragma once
// Rates a graphics adapter by its name: the name's lower-case tokens are matched against a table of
// known GPUs with per-token weights, and the best-matching entries give the score. The scores of
// well-known reference GPUs serve as thresholds of the recommended performance class, which depend
// on the video memory and the screen resolution. The table is built for every call and released at
// its end, so nothing stays allocated.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct GpuReferenceTable
{
    struct Entry
    {
        // Sorted in ascending byte order.
        std::vector<std::string> tokens;
        uint32_t score = 0;
    };
    // Tokens that are no key here are ignored. A weight below 1 makes a shared token count more.
    std::map<std::string, double> tokenWeights;
    std::vector<Entry> entries;
};

// The engine's table of known GPUs.
void buildGpuReferenceTable(GpuReferenceTable& table);
// The known tokens of a name: lower case, cut at " ", "(", ")", "-", "/" and "\", sorted.
void tokenizeGpuName(const GpuReferenceTable& table, const char* name, std::vector<std::string>& tokens);
// The score of a name against a table: the average score of the entries of the best positive
// similarity; 0 when no entry is similar at all.
uint32_t scoreGpuName(const GpuReferenceTable& table, const char* name);

uint32_t getGpuScore(const char* gpuName);
// A PERFORMANCE_CLASS value 0 to 5. videoMemory 0 means "not reported" (counted as 4 GiB);
// resolution holds the width in its low and the height in its high 32 bits, 0 when not given.
uint32_t getRecommendedPerformanceClass(const char* gpuName, uint64_t videoMemory, uint64_t resolution);
