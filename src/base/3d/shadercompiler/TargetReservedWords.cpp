#include "base/3d/shadercompiler/TargetReservedWords.h"

#include <cstring>

HashedStringSet::~HashedStringSet()
{
    for (uint32_t i = 0; i < mKeys.size(); ++i)
        delete[] mKeys[i];
}

uint32_t HashedStringSet::hash(const char* bytes, uint32_t count)
{
    if (count == 0)
        return 0;
    uint32_t h = uint8_t(bytes[0]);
    for (uint32_t i = 1; i < count; ++i)
    {
        h ^= h << 13;
        h ^= h >> 17;
        h ^= (h << 5) ^ uint8_t(bytes[i]);
    }
    return h;
}

uint32_t HashedStringSet::insert(const HeapSmallBuffer& key, bool& added)
{
    // The stored size counts the terminating zero, and so does the hash.
    const char* text = key.c_str();
    uint32_t length = key.length();
    uint32_t h = hash(text, length + 1);
    for (uint32_t i = 0; i < mHashes.size(); ++i)
        if (mHashes[i] == h && std::strcmp(mKeys[i], text) == 0)
        {
            added = false;
            return i;
        }
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
    mKeys.pushBack(copy);
    mHashes.pushBack(h);
    added = true;
    return mHashes.size() - 1;
}

uint32_t HashedStringSet::insert(const char* text, bool& added)
{
    return insert(HeapSmallBuffer(text), added);
}

namespace
{
// In this order; four words of the first group come again in the second and are not added twice.
const char* const RESERVED_WORDS[] = {
    // Reserved by the target compiler's front end beyond the shading language.
    "auto", "case", "catch", "char", "class", "const_cast", "default", "delete", "dynamic_cast", "enum", "explicit",
    "friend", "goto", "long", "mutable", "new", "operator", "private", "protected", "public", "reinterpret_cast",
    "short", "signed", "sizeof", "static_cast", "template", "this", "throw", "try", "typename", "union", "unsigned",
    "using", "virtual",
    // Target-language keywords, object and type names.
    "AppendStructuredBuffer", "asm", "asm_fragment", "BlendState", "bool", "break", "Buffer", "ByteAddressBuffer",
    "case", "cbuffer", "centroid", "class", "column_major", "compile", "compile_fragment", "CompileShader", "const",
    "continue", "ComputeShader", "ConsumeStructuredBuffer", "default", "DepthStencilState", "DepthStencilView",
    "discard", "do", "double", "DomainShader", "dword", "else", "export", "extern", "false", "float", "for",
    "fxgroup", "GeometryShader", "groupshared", "half", "Hullshader", "if", "in", "inline", "inout", "InputPatch",
    "int", "interface", "line", "lineadj", "linear", "LineStream", "matrix", "min16float", "min10float", "min16int",
    "min12int", "min16uint", "namespace", "nointerpolation", "noperspective", "NULL", "out", "OutputPatch",
    "packoffset", "pass", "pixelfragment", "PixelShader", "point", "PointStream", "precise", "RasterizerState",
    "RenderTargetView", "return", "register", "row_major", "RWBuffer", "RWByteAddressBuffer", "RWStructuredBuffer",
    "RWTexture1D", "RWTexture1DArray", "RWTexture2D", "RWTexture2DArray", "RWTexture3D", "sample", "sampler",
    "SamplerState", "SamplerComparisonState", "shared", "snorm", "stateblock", "stateblock_state", "static",
    "string", "struct", "switch", "StructuredBuffer", "tbuffer", "technique", "technique10", "technique11",
    "texture", "Texture1D", "Texture1DArray", "Texture2D", "Texture2DArray", "Texture2DMS", "Texture2DMSArray",
    "Texture3D", "TextureCube", "TextureCubeArray", "true", "typedef", "triangle", "triangleadj", "TriangleStream",
    "uint", "uniform", "unorm", "unsigned", "vector", "vertexfragment", "VertexShader", "void", "volatile", "while",
    // Intrinsic functions.
    "radians", "degrees", "sin", "cos", "tan", "asin", "acos", "atan", "atan2", "sincos", "pow", "exp", "log",
    "exp2", "log2", "log10", "sqrt", "rsqrt", "abs", "sign", "floor", "ceil", "round", "frac", "trunc", "fmod",
    "modf", "min", "max", "clamp", "saturate", "ldexp", "lerp", "step", "smoothstep", "ddx", "ddy", "ddx_fine",
    "ddy_fine", "fwidth", "length", "distance", "dot", "normalize", "reflect", "clip", "intBitsToFloat",
    "uintBitsToFloat", "floatBitsToInt", "floatBitsToUint", "findLSB", "findMSB", "bitCount",
};

struct ReservedWordSet
{
    ReservedWordSet()
    {
        for (const char* word : RESERVED_WORDS)
        {
            bool added = false;
            set.insert(word, added);
        }
    }
    HashedStringSet set;
};

// Built during start-up, before any thread compiles.
const ReservedWordSet sReservedWords;
} // namespace

const HashedStringSet& getTargetReservedWords() { return sReservedWords.set; }
