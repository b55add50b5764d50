// Windows translate their labels when they are built; a lookup is two hash look-ups with no
// allocation for the key.
#include <benchmark/benchmark.h>

#include "base/misc/EditorTranslations.h"
#include "base/misc/TextTranslator.h"

namespace text_translator_bench
{
void BM_TranslateEditorLabel(benchmark::State& state)
{
    TextTranslator translator;
    loadEditorTranslations(translator);
    translator.setLanguage(LANGUAGE_GERMAN);
    const char* keys[] = {"&Apply", "Terrain Occluder Max Hausdorf Distance Extra (LOD 3)", "Not a key at all"};
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(translator.translate(keys[i++ % 3]));
    }
}
BENCHMARK(BM_TranslateEditorLabel);
}
