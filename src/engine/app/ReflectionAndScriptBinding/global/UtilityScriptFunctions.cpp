// Bit operations on 32-bit values, rotation math between Euler angles, quaternions and vectors, an
// edit distance, UTF-8 helpers and Base64 for scripts. They keep no state and reach no engine
// service. Angles are radians; quaternions travel as x, y, z, w. Texts and byte strings built here
// are owned results, freed once pushed.
#include <cmath>
#include <cstring>
#include <new>

#include "base/misc/Base64.h"
#include "base/misc/MathUtil.h"
#include "base/misc/Matrix4x4.h"
#include "base/misc/Quaternion.h"
#include "base/misc/StringUtil.h"
#include "base/misc/Utf8Util.h"
#include "base/misc/Vector3.h"
#include "engine/app/ReflectionAndScriptBinding/global/GlobalScriptFunctions.h"

namespace utility_script_functions_detail
{
constexpr int32_t I = Value::IntType;
constexpr int32_t U = Value::UIntType;
constexpr int32_t F = Value::FloatType;
constexpr int32_t S = Value::StringType;
constexpr int32_t V = Value::VoidType;
constexpr int32_t BA = Value::ByteArrayType;

const MethodDeclaration BINARY_BIT_OPERATION({U, U}, {U});
const MethodDeclaration UNARY_BIT_OPERATION({U}, {U});
const MethodDeclaration BIT_SHIFT({U, I}, {U});
const MethodDeclaration BIT_HIGHEST_SET({U}, {I});
const MethodDeclaration EULER_TO_QUATERNION({F, F, F}, {F, F, F, F});
const MethodDeclaration QUATERNION_TO_EULER({F, F, F, F}, {F, F, F});
const MethodDeclaration EULER_ROTATE_VECTOR({F, F, F, F, F, F}, {F, F, F});
const MethodDeclaration QUATERNION_ROTATE_VECTOR({F, F, F, F, F, F, F}, {F, F, F});
const MethodDeclaration LEVENSHTEIN_DISTANCE({S, S}, {I});
const MethodDeclaration TEXT_TO_TEXT({S}, {S});
const MethodDeclaration UNICODE_TO_UTF8({I}, {S});
const MethodDeclaration UTF8_TO_UNICODE({S}, {I, I});
const MethodDeclaration UTF8_STRLEN({S}, {I});
const MethodDeclaration UTF8_SUBSTR({S, I, V}, {S});
const MethodDeclaration BASE64_ENCODE({BA}, {S});
const MethodDeclaration BASE64_DECODE({S}, {BA});

const char* textArgument(const MethodInvocation* pArgs, uint32_t index)
{
    const char* text = pArgs->arguments[index].data.text;
    return text != nullptr ? text : "";
}

char* copyText(const char* begin, size_t length)
{
    char* text = new char[length + 1];
    std::memcpy(text, begin, length);
    text[length] = '\0';
    return text;
}

// The five-byte buffer unicodeToUtf8 answers in; the push copies it.
char unicodeText[5];
}

void Global_bitAND(MethodInvocation* pArgs)
{
    pArgs->results[0].setUInt(pArgs->arguments[0].data.u32 & pArgs->arguments[1].data.u32);
}

void Global_bitOR(MethodInvocation* pArgs)
{
    pArgs->results[0].setUInt(pArgs->arguments[0].data.u32 | pArgs->arguments[1].data.u32);
}

void Global_bitNOT(MethodInvocation* pArgs)
{
    pArgs->results[0].setUInt(~pArgs->arguments[0].data.u32);
}

void Global_bitXOR(MethodInvocation* pArgs)
{
    pArgs->results[0].setUInt(pArgs->arguments[0].data.u32 ^ pArgs->arguments[1].data.u32);
}

// Only the low five bits of the shift count count: a shift of 32 leaves the value as it is.
void Global_bitShiftLeft(MethodInvocation* pArgs)
{
    pArgs->results[0].setUInt(pArgs->arguments[0].data.u32 << (pArgs->arguments[1].data.u32 & 31u));
}

void Global_bitShiftRight(MethodInvocation* pArgs)
{
    pArgs->results[0].setUInt(pArgs->arguments[0].data.u32 >> (pArgs->arguments[1].data.u32 & 31u));
}

// 0 for 0 as for 1.
void Global_bitHighestSet(MethodInvocation* pArgs)
{
    uint32_t value = pArgs->arguments[0].data.u32;
    pArgs->results[0].setInt(value == 0 ? 0 : 31 - __builtin_clz(value));
}

// Rotation about the fixed X axis, then Y, then Z; the result is a unit quaternion.
void Global_mathEulerToQuaternion(MethodInvocation* pArgs)
{
    float hx = pArgs->arguments[0].data.f32 * 0.5f;
    float hy = pArgs->arguments[1].data.f32 * 0.5f;
    float hz = pArgs->arguments[2].data.f32 * 0.5f;
    float sx = std::sin(hx), cx = std::cos(hx);
    float sy = std::sin(hy), cy = std::cos(hy);
    float sz = std::sin(hz), cz = std::cos(hz);
    pArgs->results[0].setFloat(sx * cy * cz - cx * sy * sz);
    pArgs->results[1].setFloat(cx * sy * cz + sx * cy * sz);
    pArgs->results[2].setFloat(cx * cy * sz - sx * sy * cz);
    pArgs->results[3].setFloat(cx * cy * cz + sx * sy * sz);
}

void Global_mathQuaternionToEuler(MethodInvocation* pArgs)
{
    Quaternion q(pArgs->arguments[3].data.f32, pArgs->arguments[0].data.f32, pArgs->arguments[1].data.f32,
                 pArgs->arguments[2].data.f32);
    Vector3 euler;
    MathUtil::quaternionToEuler(q, euler);
    pArgs->results[0].setFloat(euler.x);
    pArgs->results[1].setFloat(euler.y);
    pArgs->results[2].setFloat(euler.z);
}

void Global_mathEulerRotateVector(MethodInvocation* pArgs)
{
    Matrix4x4 rotation;
    Matrix4x4::rotateAboutAxis(rotation, pArgs->arguments[2].data.f32, 2);
    Matrix4x4::rotateAboutAxis(rotation, pArgs->arguments[1].data.f32, 1);
    Matrix4x4::rotateAboutAxis(rotation, pArgs->arguments[0].data.f32, 0);
    Vector3 v(pArgs->arguments[3].data.f32, pArgs->arguments[4].data.f32, pArgs->arguments[5].data.f32);
    Vector3 out = rotation.transformDirection(v);
    pArgs->results[0].setFloat(out.x);
    pArgs->results[1].setFloat(out.y);
    pArgs->results[2].setFloat(out.z);
}

// The quaternion is not normalised: a longer one also scales the vector.
void Global_mathQuaternionRotateVector(MethodInvocation* pArgs)
{
    Quaternion q(pArgs->arguments[3].data.f32, pArgs->arguments[0].data.f32, pArgs->arguments[1].data.f32,
                 pArgs->arguments[2].data.f32);
    Vector3 v(pArgs->arguments[4].data.f32, pArgs->arguments[5].data.f32, pArgs->arguments[6].data.f32);
    Vector3 out;
    Quaternion::rotateVector(q, v, out);
    pArgs->results[0].setFloat(out.x);
    pArgs->results[1].setFloat(out.y);
    pArgs->results[2].setFloat(out.z);
}

// Counted in bytes: a multi-byte character counts as several symbols.
void Global_getLevenshteinDistance(MethodInvocation* pArgs)
{
    using namespace utility_script_functions_detail;
    pArgs->results[0].setInt(int32_t(levenshteinDistance(textArgument(pArgs, 0), textArgument(pArgs, 1))));
}

// Every byte is taken as a Latin-1 code point, so UTF-8 input is encoded a second time.
void Global_asciiToUtf8(MethodInvocation* pArgs)
{
    using namespace utility_script_functions_detail;
    const char* text = textArgument(pArgs, 0);
    size_t length = std::strlen(text);
    char* out = new char[length * 2 + 1];
    size_t written = 0;
    for (size_t i = 0; i < length; ++i)
        written += utf8Encode(uint32_t(uint8_t(text[i])), out + written);
    out[written] = '\0';
    pArgs->results[0].setString(out, true);
}

// Code points from 0x200000 on (negative numbers included) give the empty text; surrogates and
// values above U+10FFFF are encoded as they come.
void Global_unicodeToUtf8(MethodInvocation* pArgs)
{
    using namespace utility_script_functions_detail;
    uint32_t length = utf8Encode(pArgs->arguments[0].data.u32, unicodeText);
    unicodeText[length] = '\0';
    pArgs->results[0].setString(unicodeText);
}

// The first character, decoded leniently: (0, 0) for a start that does not decode, (0, 1) for the
// empty text.
void Global_utf8ToUnicode(MethodInvocation* pArgs)
{
    using namespace utility_script_functions_detail;
    uint32_t codePoint = 0;
    uint32_t length = utf8Decode(textArgument(pArgs, 0), codePoint);
    if (length == 0)
        codePoint = 0;
    pArgs->results[0].setInt(int32_t(codePoint));
    pArgs->results[1].setInt(int32_t(length));
}

// Well-formed characters only: any ill-formed sequence makes the count 0.
void Global_utf8Strlen(MethodInvocation* pArgs)
{
    using namespace utility_script_functions_detail;
    const char* text = textArgument(pArgs, 0);
    int32_t count = 0;
    while (*text != '\0')
    {
        uint32_t length = getUtf8CharLength(text);
        if (length == 0)
        {
            count = 0;
            break;
        }
        text += length;
        ++count;
    }
    pArgs->results[0].setInt(count);
}

// The characters from startIndex (from 0) on, at most length of them (missing or not a number: to
// the end). A start at or past the end, or an ill-formed sequence before it, gives nil; an
// ill-formed sequence after the start takes the rest of the text. Indices compare unsigned, so a
// negative start is past the end and a negative length other than -1 is unlimited.
void Global_utf8Substr(MethodInvocation* pArgs)
{
    using namespace utility_script_functions_detail;
    const char* text = textArgument(pArgs, 0);
    uint32_t startIndex = pArgs->arguments[1].data.u32;
    const Value& lengthArgument = pArgs->arguments[2];
    uint32_t length = 0xFFFFFFFFu;
    switch (lengthArgument.type)
    {
    case Value::IntType:
    case Value::UIntType:
        length = lengthArgument.data.u32;
        break;
    case Value::FloatType:
        length = std::isfinite(lengthArgument.data.f32) ? uint32_t(int64_t(lengthArgument.data.f32)) : 0xFFFFFFFFu;
        break;
    case Value::DoubleType:
        length = std::isfinite(lengthArgument.data.f64) && std::fabs(lengthArgument.data.f64) < 9.2e18
                     ? uint32_t(int64_t(lengthArgument.data.f64))
                     : 0xFFFFFFFFu;
        break;
    default:
        break;
    }

    const char* start = text;
    for (uint32_t i = 0; i < startIndex; ++i)
    {
        // The terminator would count as a one-byte character.
        if (*start == '\0')
            return;
        uint32_t charLength = getUtf8CharLength(start);
        if (charLength == 0)
            return;
        start += charLength;
        if (*start == '\0')
            return;
    }

    const char* end = start;
    if (length == 0xFFFFFFFFu)
        end = start + std::strlen(start);
    else
    {
        for (uint32_t i = 0; i < length && *end != '\0'; ++i)
        {
            uint32_t charLength = getUtf8CharLength(end);
            if (charLength == 0)
            {
                end += std::strlen(end);
                break;
            }
            end += charLength;
        }
    }
    pArgs->results[0].setString(copyText(start, size_t(end - start)), true);
}

void Global_utf8ToUpper(MethodInvocation* pArgs)
{
    using namespace utility_script_functions_detail;
    pArgs->results[0].setString(utf8ToUpper(textArgument(pArgs, 0)), true);
}

void Global_utf8ToLower(MethodInvocation* pArgs)
{
    using namespace utility_script_functions_detail;
    pArgs->results[0].setString(utf8ToLower(textArgument(pArgs, 0)), true);
}

void Global_base64Encode(MethodInvocation* pArgs)
{
    const Value& data = pArgs->arguments[0];
    char* text = nullptr;
    static const uint8_t noBytes = 0;
    base64Encode(data.data.bytes != nullptr ? data.data.bytes : &noBytes, data.count, false, text);
    pArgs->results[0].setString(text, true);
}

// Stops at the first "=" or character outside the standard alphabet, without a message.
void Global_base64Decode(MethodInvocation* pArgs)
{
    using namespace utility_script_functions_detail;
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    base64Decode(textArgument(pArgs, 0), bytes, length);
    if (bytes == nullptr)
    {
        bytes = new uint8_t[1];
        length = 0;
    }
    pArgs->results[0].setArray(Value::ByteArrayType, bytes, length, true);
}

namespace utility_script_functions_detail
{
const ScriptFunctionHandler HANDLERS[] = {
    SCRIPT_PLAIN_FUNCTION(bitAND, BINARY_BIT_OPERATION),
    SCRIPT_PLAIN_FUNCTION(bitOR, BINARY_BIT_OPERATION),
    SCRIPT_PLAIN_FUNCTION(bitNOT, UNARY_BIT_OPERATION),
    SCRIPT_PLAIN_FUNCTION(bitXOR, BINARY_BIT_OPERATION),
    SCRIPT_PLAIN_FUNCTION(bitShiftLeft, BIT_SHIFT),
    SCRIPT_PLAIN_FUNCTION(bitShiftRight, BIT_SHIFT),
    SCRIPT_PLAIN_FUNCTION(bitHighestSet, BIT_HIGHEST_SET),
    SCRIPT_PLAIN_FUNCTION(mathEulerToQuaternion, EULER_TO_QUATERNION),
    SCRIPT_PLAIN_FUNCTION(mathQuaternionToEuler, QUATERNION_TO_EULER),
    SCRIPT_PLAIN_FUNCTION(mathEulerRotateVector, EULER_ROTATE_VECTOR),
    SCRIPT_PLAIN_FUNCTION(mathQuaternionRotateVector, QUATERNION_ROTATE_VECTOR),
    SCRIPT_PLAIN_FUNCTION(getLevenshteinDistance, LEVENSHTEIN_DISTANCE),
    SCRIPT_PLAIN_FUNCTION(asciiToUtf8, TEXT_TO_TEXT),
    SCRIPT_PLAIN_FUNCTION(unicodeToUtf8, UNICODE_TO_UTF8),
    SCRIPT_PLAIN_FUNCTION(utf8ToUnicode, UTF8_TO_UNICODE),
    SCRIPT_PLAIN_FUNCTION(utf8Strlen, UTF8_STRLEN),
    SCRIPT_PLAIN_FUNCTION(utf8Substr, UTF8_SUBSTR),
    SCRIPT_PLAIN_FUNCTION(utf8ToUpper, TEXT_TO_TEXT),
    SCRIPT_PLAIN_FUNCTION(utf8ToLower, TEXT_TO_TEXT),
    SCRIPT_PLAIN_FUNCTION(base64Encode, BASE64_ENCODE),
    SCRIPT_PLAIN_FUNCTION(base64Decode, BASE64_DECODE),
};
}

ScriptFamilyHandlers GlobalScriptFunctions::getUtilityFunctions()
{
    using namespace utility_script_functions_detail;
    return {HANDLERS, uint32_t(sizeof(HANDLERS) / sizeof(HANDLERS[0]))};
}
