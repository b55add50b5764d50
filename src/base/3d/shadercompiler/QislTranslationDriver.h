#pragma once
// The whole translation of one preprocessed QiSL program into target-language text: parse, move
// global uniforms into constant buffers, generate and optimise the entry programs, link their
// interfaces, build the layouts and write each stage's text.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/3d/shader/ConstantBufferLayout.h"

class QislCompilerState;

// The outputs of one translation. Stage texts stay empty for stages the program does not have.
struct QislTranslationResult
{
    std::string vertexSource;
    std::string fragmentSource;
    std::string computeSource;
    std::vector<ConstantBufferLayout> layouts;
    uint32_t attributeMask = 0;
    uint64_t parseTicks = 0;
};

// False after logging why. A vertex-fragment pair ("main_vp" and "main_fp") or a compute program
// ("main_cp"); the layouts named in predefined are used with their predefined members and offsets.
// The result's texts are written only when the translation succeeds.
bool translateQislProgram(QislCompilerState& state, const std::string& source, uint32_t target,
                          const std::map<std::string, ConstantBufferLayout>& predefined,
                          QislTranslationResult& result);
