#include "base/3d/shader/ConstantBufferLayout.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "base/3d/shader/ShaderManager.h"

namespace constant_buffer_layout_detail
{
void putU16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void putString(std::vector<uint8_t>& out, const std::string& text)
{
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

// A reader that never passes its end; every failed read leaves it failed.
struct LayoutReader
{
    const uint8_t* data;
    uint32_t size;
    uint32_t pos = 0;
    bool failed = false;

    bool string(std::string& out)
    {
        if (failed)
            return false;
        const void* end = std::memchr(data + pos, 0, size - pos);
        if (end == nullptr)
            return failed = true, false;
        uint32_t length = static_cast<uint32_t>(static_cast<const uint8_t*>(end) - (data + pos));
        out.assign(reinterpret_cast<const char*>(data + pos), length);
        pos += length + 1;
        return true;
    }
    uint32_t bytes(uint32_t n)
    {
        if (failed || size - pos < n)
        {
            failed = true;
            return 0;
        }
        uint32_t v = 0;
        for (uint32_t i = 0; i < n; ++i)
            v |= static_cast<uint32_t>(data[pos + i]) << (8 * i);
        pos += n;
        return v;
    }
};
}

ConstantBufferLayout::ConstantBufferLayout(const char* layoutName, uint8_t layoutKind)
    : name(layoutName != nullptr ? layoutName : ""), kind(layoutKind)
{
    packingStyle = (layoutKind == KIND_STRUCTURED_ELEMENT || ShaderManager::getInstance().getTargetId() == 4) ? 1 : 0;
}

void ConstantBufferLayout::addMember(const char* memberName, uint8_t type, uint8_t rows, uint8_t columns, bool isArray,
                                     uint16_t arraySize)
{
    ConstantBufferMember member;
    member.name = memberName != nullptr ? memberName : "";
    member.rows = rows;
    member.columns = columns;
    member.arraySize = isArray ? arraySize : 1;
    member.isArray = isArray ? 1 : 0;
    member.type = type;
    uint32_t size = ShaderStructLayout::memberSize(member, packingStyle);
    uint32_t end = 0;
    if (!members.empty())
        end = members.back().offset + ShaderStructLayout::memberSize(members.back(), packingStyle);
    bool fits = (end % 4) + size <= 4;
    uint32_t offset = end;
    if (packingStyle == 0)
    {
        if (isArray || !fits)
            offset = (end + 3) & ~3u;
    }
    else if (kind == KIND_REFERENCED_STRUCT && (isArray || !fits) && end % 4 != 0)
    {
        ConstantBufferMember padding;
        char paddingName[32];
        std::snprintf(paddingName, sizeof(paddingName), "__reserved%u", paddingCounter++);
        padding.name = paddingName;
        padding.offset = static_cast<uint16_t>(end);
        uint32_t gap = 4 - end % 4;
        padding.columns = static_cast<uint8_t>(gap == 1 ? 0 : gap);
        padding.type = 2;
        members.push_back(padding);
        offset = end + gap;
    }
    member.offset = static_cast<uint16_t>(offset);
    members.push_back(member);
}

void ConstantBufferLayout::finalize()
{
    if (packingStyle != 0 || kind != KIND_CONSTANT_BUFFER)
        return;
    std::vector<ConstantBufferMember> remaining;
    remaining.swap(members);
    uint32_t offset = 0;
    auto place = [&](size_t index, uint32_t at) {
        ConstantBufferMember member = remaining[index];
        member.offset = static_cast<uint16_t>(at);
        members.push_back(member);
        remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(index));
    };
    auto findFirst = [&](auto predicate) -> size_t {
        for (size_t i = 0; i < remaining.size(); ++i)
        {
            if (predicate(remaining[i]))
                return i;
        }
        return remaining.size();
    };
    auto isScalar = [](const ConstantBufferMember& m) { return m.rows == 0 && !m.isArray && m.columns <= 1; };
    auto hasColumns = [](uint8_t columns) {
        return [columns](const ConstantBufferMember& m) { return m.rows == 0 && !m.isArray && m.columns == columns; };
    };

    // Whole registers: wide vectors, matrices and arrays, whose rows and elements start registers.
    for (size_t i = findFirst([](const ConstantBufferMember& m) { return m.columns == 4 || m.rows != 0 || m.isArray; });
         i < remaining.size();
         i = findFirst([](const ConstantBufferMember& m) { return m.columns == 4 || m.rows != 0 || m.isArray; }))
    {
        uint32_t taken = remaining[i].arraySize * (remaining[i].rows != 0 ? remaining[i].rows : 1u) * 4;
        place(i, offset);
        offset += taken;
    }
    // Three components and a scalar in the fourth.
    for (size_t i = findFirst(hasColumns(3)); i < remaining.size(); i = findFirst(hasColumns(3)))
    {
        place(i, offset);
        size_t scalar = findFirst(isScalar);
        if (scalar < remaining.size())
            place(scalar, offset + 3);
        offset += 4;
    }
    // Two components, then another pair or up to two scalars.
    for (size_t i = findFirst(hasColumns(2)); i < remaining.size(); i = findFirst(hasColumns(2)))
    {
        place(i, offset);
        size_t pair = findFirst(hasColumns(2));
        if (pair < remaining.size())
        {
            place(pair, offset + 2);
        }
        else
        {
            for (uint32_t slot = 2; slot < 4 && !remaining.empty(); ++slot)
                place(0, offset + slot);
        }
        offset += 4;
    }
    for (size_t i = 0; !remaining.empty(); ++i)
        place(0, offset + static_cast<uint32_t>(i));
}

bool ConstantBufferLayout::findMember(const char* memberName, uint32_t& outIndex) const
{
    for (uint32_t i = 0; i < members.size(); ++i)
    {
        if (members[i].name == memberName)
        {
            outIndex = i;
            return true;
        }
    }
    outIndex = 0;
    return false;
}

uint32_t ShaderStructLayout::memberSize(const ConstantBufferMember& member, uint8_t packingStyle)
{
    uint32_t perElement = member.columns != 0 ? member.columns : 1u;
    if (member.rows != 0)
        perElement = member.rows * (packingStyle == 0 ? 4u : uint32_t(member.columns));
    return perElement * member.arraySize;
}

uint32_t ShaderStructLayout::computeSize(const ConstantBufferLayout& layout)
{
    if (layout.members.empty())
        return 0;
    const ConstantBufferMember& last = layout.members.back();
    uint32_t end = last.offset + memberSize(last, layout.packingStyle);
    // A finalised constant buffer starts every array element on a register, so an array at the
    // end reaches into its last element's register however few components that element uses.
    if (layout.packingStyle == 0 && layout.kind == ConstantBufferLayout::KIND_CONSTANT_BUFFER && last.isArray)
        end = last.offset + uint32_t(last.arraySize) * (last.rows != 0 ? last.rows : 1u) * 4;
    return ((end + 3) & ~3u) * 4;
}

void ConstantBufferLayout::serialize(std::vector<uint8_t>& output) const
{
    using namespace constant_buffer_layout_detail;
    putString(output, name);
    uint32_t count = static_cast<uint32_t>(members.size());
    for (int i = 0; i < 4; ++i)
        output.push_back(static_cast<uint8_t>(count >> (8 * i)));
    output.push_back(packingStyle);
    output.push_back(kind);
    for (const ConstantBufferMember& member : members)
    {
        putString(output, member.name);
        putU16(output, member.offset);
        output.push_back(member.rows);
        output.push_back(member.columns);
        putU16(output, member.arraySize);
        output.push_back(member.isArray != 0 ? 1 : 0);
        output.push_back(member.type);
    }
}

uint32_t ConstantBufferLayout::deserialize(const uint8_t* input, uint32_t size)
{
    using namespace constant_buffer_layout_detail;
    LayoutReader reader{input, size};
    members.clear();
    reader.string(name);
    uint32_t count = reader.bytes(4);
    packingStyle = static_cast<uint8_t>(reader.bytes(1));
    kind = static_cast<uint8_t>(reader.bytes(1));
    // Each member takes at least 9 bytes: a count beyond that is corrupt, not a reason to allocate.
    if (reader.failed || count > (size - reader.pos) / 9)
        return 0;
    members.resize(count);
    for (ConstantBufferMember& member : members)
    {
        reader.string(member.name);
        member.offset = static_cast<uint16_t>(reader.bytes(2));
        member.rows = static_cast<uint8_t>(reader.bytes(1));
        member.columns = static_cast<uint8_t>(reader.bytes(1));
        member.arraySize = static_cast<uint16_t>(reader.bytes(2));
        member.isArray = static_cast<uint8_t>(reader.bytes(1));
        member.type = static_cast<uint8_t>(reader.bytes(1));
    }
    if (reader.failed)
    {
        members.clear();
        return 0;
    }
    return reader.pos;
}
