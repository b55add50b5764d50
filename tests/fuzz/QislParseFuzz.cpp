// Fuzz target of the QiSL front end: any bytes as a preprocessed program, scanned and parsed
// against a small standard library, with every semantic action the text reaches. A program may
// fail to compile; it must never crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/3d/shadercompiler/QislFrontEnd.h"

namespace
{
const char* const LIBRARY = R"(
float min(float a, float b);
float2 min(float2 a, float2 b);
float max(float a, float b);
AnyFloatN saturate(AnyFloatN a);
float dot(float3 a, float3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
struct LibraryRecord { float4 value; uint count; };
inline ""
// prelude
"";
)";

QislCompilerState& state()
{
    static QislCompilerState* compilerState = [] {
        QislCompilerState* created = new QislCompilerState();
        created->initGlobalSymbolTable(LIBRARY, nullptr, nullptr);
        return created;
    }();
    return *compilerState;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    QislFrontEnd frontEnd(state());
    if (frontEnd.parseProgram(text))
    {
        uint32_t sizes[3] = {1, 1, 1};
        checkThreadsPerGroup(frontEnd, frontEnd.getRoot(), sizes);
    }
    return 0;
}
