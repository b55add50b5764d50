#include "base/3d/scene/GpuPerformanceRating.h"

#include <algorithm>
#include <cctype>

#include "base/misc/StringUtil.h"

namespace gpu_performance_rating_detail
{
struct WeightText
{
    const char* token;
    double weight;
};

// Vendor and family words identify little; model numbers almost everything; suffixes tell the
// variants of one model apart.
const WeightText TOKEN_WEIGHTS[] = {
    {"nvidia", 0.95}, {"amd", 0.95}, {"ati", 0.95}, {"intel", 0.95}, {"geforce", 0.8}, {"radeon", 0.8},
    {"arc", 0.8}, {"gtx", 0.7}, {"rtx", 0.7}, {"rx", 0.7}, {"gt", 0.7}, {"hd", 0.7}, {"uhd", 0.7},
    {"iris", 0.7}, {"xe", 0.7}, {"graphics", 0.95}, {"ti", 0.5}, {"super", 0.5}, {"xt", 0.5}, {"xtx", 0.5},
    {"laptop", 0.6}, {"max", 0.6}, {"vega", 0.3}, {"a380", 0.05}, {"a580", 0.05}, {"a750", 0.05},
    {"a770", 0.05}, {"630", 0.05}, {"730", 0.05}, {"750", 0.05}, {"760", 0.05}, {"770", 0.05},
    {"950", 0.05}, {"960", 0.05}, {"970", 0.05}, {"980", 0.05}, {"1030", 0.05}, {"1050", 0.05},
    {"1060", 0.05}, {"1070", 0.05}, {"1080", 0.05}, {"1650", 0.05}, {"1660", 0.05}, {"2060", 0.05},
    {"2070", 0.05}, {"2080", 0.05}, {"3050", 0.05}, {"3060", 0.05}, {"3070", 0.05}, {"3080", 0.05},
    {"3090", 0.05}, {"4060", 0.05}, {"4070", 0.05}, {"4080", 0.05}, {"4090", 0.05}, {"460", 0.05},
    {"470", 0.05}, {"480", 0.05}, {"570", 0.05}, {"580", 0.05}, {"590", 0.05}, {"5500", 0.05},
    {"5600", 0.05}, {"5700", 0.05}, {"6600", 0.05}, {"6700", 0.05}, {"6800", 0.05}, {"6900", 0.05},
    {"7600", 0.05}, {"7700", 0.05}, {"7800", 0.05}, {"7900", 0.05}, {"56", 0.05}, {"64", 0.05},
};

struct EntryText
{
    // Blank-separated tokens.
    const char* tokens;
    uint32_t score;
};

const EntryText ENTRIES[] = {
    {"intel hd graphics 630", 120}, {"intel uhd graphics 630", 130}, {"intel iris xe graphics", 250},
    {"geforce gt 730", 80}, {"geforce gt 1030", 160}, {"geforce gtx 750", 220}, {"geforce gtx 750 ti", 260},
    {"geforce gtx 760", 380}, {"geforce gtx 770", 470}, {"geforce gtx 950", 420}, {"geforce gtx 960", 500},
    {"geforce gtx 970", 690}, {"geforce gtx 980", 830}, {"geforce gtx 980 ti", 1000},
    {"geforce gtx 1050", 440}, {"geforce gtx 1050 ti", 540}, {"geforce gtx 1060", 760},
    {"geforce gtx 1070", 1000}, {"geforce gtx 1070 ti", 1120}, {"geforce gtx 1080", 1200},
    {"geforce gtx 1080 ti", 1520}, {"geforce gtx 1650", 640}, {"geforce gtx 1650 super", 780},
    {"geforce gtx 1660", 900}, {"geforce gtx 1660 super", 1010}, {"geforce gtx 1660 ti", 1030},
    {"geforce rtx 2060", 1260}, {"geforce rtx 2060 super", 1460}, {"geforce rtx 2070", 1520},
    {"geforce rtx 2070 super", 1720}, {"geforce rtx 2080", 1820}, {"geforce rtx 2080 super", 1920},
    {"geforce rtx 2080 ti", 2300}, {"geforce rtx 3050", 1120}, {"geforce rtx 3060", 1520},
    {"geforce rtx 3060 ti", 1920}, {"geforce rtx 3070", 2250}, {"geforce rtx 3070 ti", 2380},
    {"geforce rtx 3080", 2800}, {"geforce rtx 3080 ti", 3080}, {"geforce rtx 3090", 3150},
    {"geforce rtx 4060", 1780}, {"geforce rtx 4060 ti", 2150}, {"geforce rtx 4070", 2820},
    {"geforce rtx 4070 ti", 3400}, {"geforce rtx 4080", 4200}, {"geforce rtx 4090", 5400},
    {"radeon rx 460", 330}, {"radeon rx 470", 620}, {"radeon rx 480", 700}, {"radeon rx 570", 660},
    {"radeon rx 580", 740}, {"radeon rx 590", 800}, {"radeon rx vega 56", 1060}, {"radeon rx vega 64", 1180},
    {"radeon rx 5500 xt", 760}, {"radeon rx 5600 xt", 1180}, {"radeon rx 5700", 1360},
    {"radeon rx 5700 xt", 1520}, {"radeon rx 6600", 1440}, {"radeon rx 6600 xt", 1640},
    {"radeon rx 6700 xt", 2060}, {"radeon rx 6800", 2640}, {"radeon rx 6800 xt", 3040},
    {"radeon rx 6900 xt", 3280}, {"radeon rx 7600", 1680}, {"radeon rx 7700 xt", 2560},
    {"radeon rx 7800 xt", 3000}, {"radeon rx 7900 xt", 4000}, {"radeon rx 7900 xtx", 4600},
    {"intel arc a380", 560}, {"intel arc a580", 1240}, {"intel arc a750", 1420}, {"intel arc a770", 1600},
};

// The reference GPUs of the class thresholds: [tier][row 1..5][memory column], null for none.
const char* const THRESHOLD_GPUS[3][5][3] = {
    {
        {"GeForce GTX 960", "GeForce GTX 770", "GeForce GTX 770"},
        {"GeForce GTX 1060", "GeForce GTX 1650", "GeForce GTX 1650"},
        {"GeForce GTX 1070", "GeForce GTX 1660", "GeForce GTX 1060"},
        {nullptr, "GeForce GTX 1080", "GeForce GTX 1070"},
        {nullptr, nullptr, "GeForce RTX 2080"},
    },
    {
        {"GeForce GTX 1060", "GeForce GTX 970", "Radeon RX 480"},
        {nullptr, "GeForce GTX 980", "GeForce GTX 1060"},
        {nullptr, nullptr, "GeForce GTX 1080"},
        {nullptr, nullptr, "Radeon RX 5700 XT"},
        {nullptr, nullptr, "GeForce RTX 3070"},
    },
    {
        {nullptr, nullptr, "GeForce GTX 1660 SUPER"},
        {nullptr, nullptr, "GeForce RTX 2070"},
        {nullptr, nullptr, "GeForce RTX 3070"},
        {nullptr, nullptr, "GeForce RTX 3070 TI"},
        {nullptr, nullptr, "GeForce RTX 4080"},
    },
};

constexpr int64_t NO_THRESHOLD = -1;
constexpr uint64_t GIB = 1ull << 30;
constexpr double TIER_PIXELS[3] = {2073600.0, 3686400.0, 8294400.0};
} // namespace gpu_performance_rating_detail

void buildGpuReferenceTable(GpuReferenceTable& table)
{
    using namespace gpu_performance_rating_detail;
    table.tokenWeights.clear();
    table.entries.clear();
    for (const WeightText& weight : TOKEN_WEIGHTS)
        table.tokenWeights[weight.token] = weight.weight;
    table.entries.reserve(std::size(ENTRIES));
    for (const EntryText& text : ENTRIES)
    {
        GpuReferenceTable::Entry entry;
        splitString(text.tokens, " ", entry.tokens, true, false, true);
        std::sort(entry.tokens.begin(), entry.tokens.end());
        entry.score = text.score;
        table.entries.push_back(std::move(entry));
    }
}

void tokenizeGpuName(const GpuReferenceTable& table, const char* name, std::vector<std::string>& tokens)
{
    tokens.clear();
    if (name == nullptr)
        return;
    std::string lower(name);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const std::vector<std::string> separators = {" ", "(", ")", "-", "/", "\\"};
    std::vector<std::string> pieces;
    splitStringMulti(lower, separators, pieces);
    for (std::string& piece : pieces)
    {
        if (table.tokenWeights.count(piece) != 0)
            tokens.push_back(std::move(piece));
    }
    std::sort(tokens.begin(), tokens.end());
}

uint32_t scoreGpuName(const GpuReferenceTable& table, const char* name)
{
    std::vector<std::string> tokens;
    tokenizeGpuName(table, name, tokens);

    double bestSimilarity = 0.0;
    uint64_t scoreSum = 0;
    uint32_t count = 0;
    for (const GpuReferenceTable::Entry& entry : table.entries)
    {
        double matched = 1.0;
        double missing = 1.0;
        size_t i = 0;
        size_t j = 0;
        while (j < entry.tokens.size())
        {
            const std::string& entryToken = entry.tokens[j];
            if (i < tokens.size() && tokens[i] < entryToken)
            {
                ++i;
                continue;
            }
            auto weight = table.tokenWeights.find(entryToken);
            double w = weight != table.tokenWeights.end() ? weight->second : 1.0;
            if (i < tokens.size() && tokens[i] == entryToken)
            {
                matched *= w;
                ++i;
            }
            else
            {
                missing *= w;
            }
            ++j;
        }
        double similarity = (1.0 - matched) * missing;
        if (similarity > bestSimilarity)
        {
            bestSimilarity = similarity;
            scoreSum = entry.score;
            count = 1;
        }
        else if (similarity == bestSimilarity && bestSimilarity > 0.0)
        {
            scoreSum += entry.score;
            ++count;
        }
    }
    if (count == 0)
        return 0;
    return static_cast<uint32_t>(static_cast<float>(scoreSum) / static_cast<float>(count));
}

uint32_t getGpuScore(const char* gpuName)
{
    GpuReferenceTable table;
    buildGpuReferenceTable(table);
    return scoreGpuName(table, gpuName);
}

uint32_t getRecommendedPerformanceClass(const char* gpuName, uint64_t videoMemory, uint64_t resolution)
{
    using namespace gpu_performance_rating_detail;
    if (videoMemory == 0)
        videoMemory = 4 * GIB;
    // Too little memory for anything above the lowest class: no need to rate the name.
    if (videoMemory < 5 * GIB / 2)
        return 0;

    GpuReferenceTable table;
    buildGpuReferenceTable(table);
    int64_t thresholds[3][5][3];
    for (int tier = 0; tier < 3; ++tier)
        for (int row = 0; row < 5; ++row)
            for (int column = 0; column < 3; ++column)
            {
                const char* reference = THRESHOLD_GPUS[tier][row][column];
                thresholds[tier][row][column] = reference != nullptr ? scoreGpuName(table, reference) : NO_THRESHOLD;
            }

    int column = videoMemory < 7 * GIB / 2 ? 0 : (videoMemory < 5 * GIB ? 1 : 2);
    int64_t score = scoreGpuName(table, gpuName);

    uint32_t width = static_cast<uint32_t>(resolution);
    uint32_t height = static_cast<uint32_t>(resolution >> 32);
    double pixels = static_cast<double>(static_cast<uint32_t>(width * height));
    double position = 0.0;
    if (pixels >= TIER_PIXELS[2])
        position = 2.0;
    else if (pixels >= TIER_PIXELS[1])
        position = 1.0 + (pixels - TIER_PIXELS[1]) / (TIER_PIXELS[2] - TIER_PIXELS[1]);
    else if (pixels >= TIER_PIXELS[0])
        position = (pixels - TIER_PIXELS[0]) / (TIER_PIXELS[1] - TIER_PIXELS[0]);
    int tier = static_cast<int>(position);
    int upperTier = std::min(tier + 1, 2);
    double fraction = position - tier;

    uint32_t performanceClass = 0;
    for (int row = 0; row < 5; ++row)
    {
        int64_t lower = thresholds[tier][row][column];
        if (lower == NO_THRESHOLD)
            break;
        int64_t upper = thresholds[upperTier][row][column];
        int64_t threshold = lower;
        if (upper != NO_THRESHOLD)
            threshold = lower + static_cast<int64_t>(fraction * static_cast<double>(upper - lower));
        if (score <= threshold)
            break;
        ++performanceClass;
    }
    return performanceClass;
}
