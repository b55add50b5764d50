#include "base/3d/shader/ConstantBufferLayout.h"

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
