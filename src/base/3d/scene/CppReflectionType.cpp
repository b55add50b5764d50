#include "base/3d/scene/CppReflectionType.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "base/misc/StringUtil.h"

namespace cpp_reflection_type_detail
{
// The blanks that the standard conversions skip before a number.
const char* skipLeadingBlanks(const char* text)
{
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\v' || *text == '\f')
        ++text;
    return text;
}

// Whole text as an unsigned decimal number not above maxValue. A sign is not taken: a negative
// text would otherwise wrap around into a huge setting.
bool parseUnsigned(const char* text, uint64_t maxValue, uint64_t& out)
{
    const char* begin = skipLeadingBlanks(text);
    if (*begin == '+')
        ++begin;
    const char* end = begin + std::strlen(begin);
    uint64_t value = 0;
    std::from_chars_result result = std::from_chars(begin, end, value, 10);
    if (result.ec != std::errc() || result.ptr != end || value > maxValue)
        return false;
    out = value;
    return true;
}

bool parseFiniteFloat(const char* text, float& out)
{
    const char* begin = skipLeadingBlanks(text);
    if (*begin == '+' && begin[1] != '-' && begin[1] != '+')
        ++begin;
    const char* end = begin + std::strlen(begin);
    float value = 0.0f;
    std::from_chars_result result = std::from_chars(begin, end, value, std::chars_format::general);
    if (result.ec != std::errc() || result.ptr != end || !std::isfinite(value))
        return false;
    out = value;
    return true;
}
} // namespace cpp_reflection_type_detail

const CppReflectionTypeBasic& CppReflectionTypeBasic::getUInt32()
{
    static const CppReflectionTypeBasic instance(KIND_UINT32);
    return instance;
}

const CppReflectionTypeBasic& CppReflectionTypeBasic::getUInt64()
{
    static const CppReflectionTypeBasic instance(KIND_UINT64);
    return instance;
}

const CppReflectionTypeBasic& CppReflectionTypeBasic::getBool()
{
    static const CppReflectionTypeBasic instance(KIND_BOOL);
    return instance;
}

const CppReflectionTypeBasic& CppReflectionTypeBasic::getFloat()
{
    static const CppReflectionTypeBasic instance(KIND_FLOAT);
    return instance;
}

uint32_t CppReflectionTypeBasic::getSize() const
{
    switch (mKind)
    {
    case KIND_UINT64:
        return 8;
    case KIND_BOOL:
        return 1;
    default:
        return 4;
    }
}

uint32_t CppReflectionTypeBasic::getAlignment() const
{
    return getSize();
}

const char* CppReflectionTypeBasic::getName() const
{
    switch (mKind)
    {
    case KIND_UINT32:
        return "unsigned int";
    case KIND_UINT64:
        return "unsigned long long";
    case KIND_BOOL:
        return "bool";
    default:
        return "float";
    }
}

void CppReflectionTypeBasic::toString(std::string& out, const void* value) const
{
    char buffer[64];
    std::to_chars_result result{buffer, std::errc()};
    switch (mKind)
    {
    case KIND_UINT32:
        result = std::to_chars(buffer, buffer + sizeof(buffer), *static_cast<const uint32_t*>(value));
        break;
    case KIND_UINT64:
        result = std::to_chars(buffer, buffer + sizeof(buffer), *static_cast<const uint64_t*>(value));
        break;
    case KIND_BOOL:
        out = *static_cast<const bool*>(value) ? "true" : "false";
        return;
    case KIND_FLOAT:
    {
        result = std::to_chars(buffer, buffer + sizeof(buffer), *static_cast<const float*>(value),
                               std::chars_format::fixed, 6);
        if (result.ec != std::errc())
        {
            // Only values beyond 1e57 overflow the buffer; their exponent form is still exact.
            result = std::to_chars(buffer, buffer + sizeof(buffer), *static_cast<const float*>(value));
        }
        break;
    }
    }
    out.assign(buffer, result.ptr);
}

bool CppReflectionTypeBasic::fromString(void* value, const char* text) const
{
    using namespace cpp_reflection_type_detail;
    if (text == nullptr)
        return false;
    switch (mKind)
    {
    case KIND_UINT32:
    {
        uint64_t parsed = 0;
        if (!parseUnsigned(text, 0xFFFFFFFFull, parsed))
            return false;
        *static_cast<uint32_t*>(value) = static_cast<uint32_t>(parsed);
        return true;
    }
    case KIND_UINT64:
    {
        uint64_t parsed = 0;
        if (!parseUnsigned(text, ~0ull, parsed))
            return false;
        *static_cast<uint64_t*>(value) = parsed;
        return true;
    }
    case KIND_BOOL:
        if (strcasecmp(text, "true") == 0)
            *static_cast<bool*>(value) = true;
        else if (strcasecmp(text, "false") == 0)
            *static_cast<bool*>(value) = false;
        else
            return false;
        return true;
    case KIND_FLOAT:
    {
        float parsed = 0.0f;
        if (!parseFiniteFloat(text, parsed))
            return false;
        *static_cast<float*>(value) = parsed;
        return true;
    }
    }
    return false;
}

bool CppReflectionTypeBasic::equals(const void* a, const void* b) const
{
    if (mKind == KIND_BOOL)
        return *static_cast<const bool*>(a) == *static_cast<const bool*>(b);
    return std::memcmp(a, b, getSize()) == 0;
}

CppReflectionTypeEnumBase::CppReflectionTypeEnumBase(const char* name, const MemberText* members, uint32_t count)
    : mName(name), mValueCount(count)
{
    mMembers.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        Member member;
        member.value = members[i].value;
        splitStringQuoted(members[i].text, ";", '\0', true, member.names);
        mMembers.push_back(std::move(member));
    }
}

void CppReflectionTypeEnumBase::toString(std::string& out, const void* value) const
{
    int32_t v = *static_cast<const int32_t*>(value);
    for (const Member& member : mMembers)
    {
        if (member.value == v && !member.names.empty())
        {
            out = member.names[0];
            return;
        }
    }
    out = "<unknown enum value>";
}

bool CppReflectionTypeEnumBase::fromString(void* value, const char* text) const
{
    if (text == nullptr)
        return false;
    for (const Member& member : mMembers)
    {
        for (const std::string& name : member.names)
        {
            if (strcasecmp(name.c_str(), text) == 0)
            {
                *static_cast<int32_t*>(value) = member.value;
                return true;
            }
        }
    }
    return false;
}

bool CppReflectionTypeEnumBase::equals(const void* a, const void* b) const
{
    return *static_cast<const int32_t*>(a) == *static_cast<const int32_t*>(b);
}

void CppReflectionTypeEnumBase::getOptions(std::string& out) const
{
    out.clear();
    for (size_t i = 0; i < mMembers.size(); ++i)
    {
        if (i != 0)
            out += '|';
        if (!mMembers[i].names.empty())
            out += mMembers[i].names[0];
    }
}

CppReflectionTypeStruct::CppReflectionTypeStruct(const char* name, uint32_t size, uint32_t alignment)
    : mName(name), mSize(size), mAlignment(alignment)
{
}

const CppReflectionTypeStruct& CppReflectionTypeStruct::registerStruct(const FieldDesc* fields, uint32_t count,
                                                                       uint32_t size)
{
    static CppReflectionTypeStruct* instance = [&]() {
        static CppReflectionTypeStruct record("HardwareScalability::HardwareSettings", size, 8);
        record.addFields(fields, count);
        return &record;
    }();
    return *instance;
}

void CppReflectionTypeStruct::addFields(const FieldDesc* fields, uint32_t count)
{
    uint32_t running = 0;
    if (!mFields.empty())
        running = mFields.back().position + mFields.back().type->getSize();
    for (uint32_t i = 0; i < count; ++i)
    {
        const FieldDesc& desc = fields[i];
        uint32_t alignment = desc.type->getAlignment();
        if (alignment > 1)
            running = (running + alignment - 1) / alignment * alignment;
        Field field;
        field.type = desc.type;
        field.memberName = desc.memberName;
        field.position = desc.position != 0 ? desc.position : running;
        field.key = desc.key != nullptr ? desc.key : "";
        field.label = desc.label != nullptr ? desc.label : "";
        field.featureMask = desc.featureMask;
        if (field.key.size() > mMaxKeyLength)
            mMaxKeyLength = static_cast<uint32_t>(field.key.size());
        running = field.position + desc.type->getSize();
        mFields.push_back(std::move(field));
    }
}

void CppReflectionTypeStruct::toString(std::string& out, const void*) const
{
    out = "<not yet implemented>";
}

bool CppReflectionTypeStruct::fromString(void*, const char*) const
{
    return false;
}

bool CppReflectionTypeStruct::equals(const void* a, const void* b) const
{
    const uint8_t* recordA = static_cast<const uint8_t*>(a);
    const uint8_t* recordB = static_cast<const uint8_t*>(b);
    for (const Field& field : mFields)
    {
        if (!field.type->equals(recordA + field.position, recordB + field.position))
            return false;
    }
    return true;
}

const CppReflectionTypeStruct::Field* CppReflectionTypeStruct::findFieldByKey(const char* key) const
{
    for (const Field& field : mFields)
    {
        if (field.key == key)
            return &field;
    }
    return nullptr;
}
