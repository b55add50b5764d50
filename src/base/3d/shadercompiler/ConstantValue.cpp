#include "base/3d/shadercompiler/ConstantValue.h"

#include <cstdio>

#include "base/3d/shader/QsTType.h"

namespace constant_value_detail
{
bool fits(const ConstantValue& value, int32_t target)
{
    uint32_t tag = value.basicType;
    bool isFloat = tag == QsTType::BASE_FLOAT || tag == QsTType::BASE_HALF;
    bool isSigned = tag == QsTType::BASE_INT || tag == QsTType::BASE_INT16;
    bool isUnsigned = tag == QsTType::BASE_UINT || tag == QsTType::BASE_UINT16;
    bool isBool = tag == QsTType::BASE_BOOL;
    int32_t s = value.asInt();
    uint32_t u = value.asUint();
    switch (target)
    {
    case QsTType::BASE_FLOAT:
        // Integers of up to 24 bits survive a single-precision float exactly.
        if (isSigned)
            return s > -16777216 && s < 16777216;
        if (isUnsigned)
            return u < 16777216u;
        return isFloat;
    case QsTType::BASE_HALF:
        if (tag == QsTType::BASE_FLOAT)
            return ((value.payload >> 23) & 0xFF) < 127u + 16u; // magnitude below 65536
        if (tag == QsTType::BASE_HALF)
            return true;
        if (isSigned)
            return s >= -2047 && s <= 2047;
        if (isUnsigned)
            return u < 2048u;
        return false;
    case QsTType::BASE_INT:
        if (tag == QsTType::BASE_INT || tag == QsTType::BASE_INT16 || isBool)
            return true;
        return isUnsigned && s >= 0;
    case QsTType::BASE_UINT:
        if (tag == QsTType::BASE_UINT || tag == QsTType::BASE_UINT16 || isBool)
            return true;
        return isSigned && s >= 0;
    case QsTType::BASE_INT16:
        if (isSigned)
            return s >= -32768 && s <= 32767;
        if (isUnsigned)
            return u < 32768u;
        return isBool;
    case QsTType::BASE_UINT16:
        if (isSigned || isUnsigned)
            return u < 65536u;
        return isBool;
    case QsTType::BASE_BOOL:
        return true;
    default:
        return false;
    }
}
}

bool fitsBasicType(std::span<const ConstantValue> values, int32_t basicType)
{
    if (values.empty())
        return true;
    if (!(basicType >= int32_t(QsTType::BASE_FLOAT) && basicType <= int32_t(QsTType::BASE_BOOL)))
        return false;
    for (const ConstantValue& value : values)
    {
        if (!constant_value_detail::fits(value, basicType))
            return false;
    }
    return true;
}

void constantText(std::span<const ConstantValue> values, SmallBuffer& out)
{
    out = SmallBuffer();
    char text[64];
    bool first = true;
    for (const ConstantValue& value : values)
    {
        if (!first)
            out.appendText(",");
        first = false;
        switch (value.basicType)
        {
        case QsTType::BASE_FLOAT:
            std::snprintf(text, sizeof(text), "%ff", double(value.asFloat()));
            break;
        case QsTType::BASE_HALF:
            std::snprintf(text, sizeof(text), "%fh", double(value.asFloat()));
            break;
        case QsTType::BASE_UINT:
        case QsTType::BASE_UINT16:
            std::snprintf(text, sizeof(text), "%u", value.asUint());
            break;
        case QsTType::BASE_INT:
        case QsTType::BASE_INT16:
            std::snprintf(text, sizeof(text), "%d", value.asInt());
            break;
        case QsTType::BASE_BOOL:
            std::snprintf(text, sizeof(text), "%s", value.asBool() ? "true" : "false");
            break;
        default:
            std::snprintf(text, sizeof(text), "???");
            break;
        }
        out.appendText(text);
    }
}
