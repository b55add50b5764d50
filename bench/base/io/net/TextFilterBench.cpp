// Filtering a 500-byte chat text against both lists of a 788-word list (662 + 126) in tolerant
// mode, against 788 plain substring searches of the same lower-cased text. The target: the filter
// takes at most four times as long as the plain searches.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/io/net/TextFilter.h"

namespace text_filter_bench
{
// Made-up words of 4 to 9 letters, none of which occurs in the text below.
std::string wordOf(uint32_t index)
{
    std::string word;
    uint32_t value = index * 2654435761u + 12345u;
    const uint32_t length = 4 + index % 6;
    for (uint32_t i = 0; i < length; ++i)
    {
        word += char('q' + value % 10);
        value = value * 1103515245u + 12345u;
    }
    return word;
}

const TextFilter& filter()
{
    static TextFilter* instance = [] {
        std::string file = "[words]\n";
        for (uint32_t i = 0; i < 662; ++i)
            file += wordOf(i) + "\n";
        file += "[more words]\n";
        for (uint32_t i = 662; i < 788; ++i)
            file += wordOf(i) + "\n";
        auto* made = new TextFilter();
        made->parse(file);
        return made;
    }();
    return *instance;
}

const std::string& text()
{
    static const std::string made = [] {
        std::string line;
        while (line.size() < 500)
            line += "well played, see you at the farm market. the harvest was good this year! ";
        line.resize(500);
        return line;
    }();
    return made;
}
} // namespace text_filter_bench

static void BM_TextFilterTolerantBothLists(benchmark::State& state)
{
    using namespace text_filter_bench;
    const TextFilter& words = filter();
    std::vector<uint8_t> marks;
    for (auto _ : state)
    {
        marks.clear();
        words.markMatches(text(), true, true, marks);
        benchmark::DoNotOptimize(marks.data());
    }
}
BENCHMARK(BM_TextFilterTolerantBothLists);

static void BM_PlainSubstringSearches(benchmark::State& state)
{
    using namespace text_filter_bench;
    const TextFilter& words = filter();
    for (auto _ : state)
    {
        size_t found = 0;
        for (uint32_t list = 0; list < 2; ++list)
        {
            for (const std::string& word : words.getWords(list))
                found += text().find(word) != std::string::npos ? 1 : 0;
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_PlainSubstringSearches);
