// Member usage, pruning and predefined constant buffers of the stage interfaces. The walks that
// set the usage bits live with the intermediate program; this file holds what the type store does
// with them.
#include "base/3d/shader/InterfacePruning.h"

#include <cstring>

#include "base/3d/shader/ConstantBufferLayout.h"
#include "base/3d/shader/IRConstant.h"
#include "base/3d/shader/QislCompiler.h"
#include "base/3d/shader/QsTStruct.h"
#include "base/misc/Log.h"

const uint8_t kVertexFragmentKeepTable[16] = {0, 1, 0, 1, 1, 1, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1};
const uint8_t kComputeKeepTable[4] = {0, 1, 1, 1};

bool QsTStruct::pruneMembers(const uint8_t* keepTable, uint32_t tableSize, QislCompiler& store)
{
    bool changed = false;
    for (uint32_t i = 0; i < members.size();)
    {
        QsTStructMember& member = members[i];
        bool keep = member.usage < tableSize && keepTable[member.usage] != 0;
        if (keep && member.type != nullptr && member.type->kind == QsTType::KIND_ARRAY)
        {
            if (member.elementMask == 0)
                keep = false;
            else if (member.elementMask != 0xFFFFFFFFu)
            {
                uint32_t highest = 31;
                while ((member.elementMask & (1u << highest)) == 0)
                    --highest;
                uint32_t count = highest + 1;
                if (member.type->getArraySize() != count)
                {
                    if (const QsTType* shrunk = store.getArrayType(member.type->element, count))
                    {
                        member.type = shrunk;
                        changed = true;
                    }
                }
            }
        }
        else if (keep && member.constantValue != nullptr && member.constantValue->kind != IRConstant::KIND_NONE)
            keep = false; // its reads were folded into the code
        if (keep)
        {
            ++i;
            continue;
        }
        removeMember(i);
        changed = true;
    }
    if (changed)
        setVaryingPacking({});
    return changed;
}

void QsTStruct::resetInputConstants(QislCompiler& store)
{
    for (QsTStructMember& member : members)
    {
        if (member.constantValue == nullptr)
            member.constantValue = new IRConstant();
        else
            *member.constantValue = IRConstant();
        if (member.type != nullptr && member.type->kind == QsTType::KIND_STRUCT)
            if (QsTStruct* inner = store.getLinkableStruct(member.type, true); inner != nullptr && inner != this)
                inner->resetInputConstants(store);
    }
}

QsTStruct* QislCompiler::getLinkableStruct(const QsTType* structType, bool copyShared)
{
    QsTStruct* view = getStruct(structType);
    if (view == nullptr || view->owner == this)
        return view;
    if (!copyShared || view->owner == nullptr || !view->owner->isShared())
        return nullptr;
    QsTStruct* own = getOwnStruct(structType);
    return own != nullptr && own->owner == this ? own : nullptr;
}

void QislCompiler::clearMemberUsage()
{
    for (uint32_t i = 0; i < getStructCount(); ++i)
        if (QsTStruct* definition = getLinkableStruct(getStructTypeAt(i)))
            for (QsTStructMember& member : definition->members)
            {
                member.usage = 0;
                member.elementMask = 0;
            }
}

void QislCompiler::markSemanticRead(const char* semantic)
{
    if (semantic == nullptr)
        return;
    for (uint32_t i = 0; i < getStructCount(); ++i)
    {
        QsTStruct* definition = getLinkableStruct(getStructTypeAt(i));
        if (definition == nullptr || definition->isConstantBuffer != 0)
            continue;
        for (QsTStructMember& member : definition->members)
            if (member.semantic != nullptr && std::strcmp(member.semantic, semantic) == 0)
                member.usage |= QsTStructMember::USAGE_FRAGMENT_READ;
    }
}

bool QislCompiler::pruneStructs(const uint8_t* keepTable, uint32_t tableSize, const std::vector<std::string>& predefined)
{
    bool changed = false;
    for (uint32_t i = 0; i < getStructCount(); ++i)
    {
        QsTStruct* definition = getLinkableStruct(getStructTypeAt(i));
        if (definition == nullptr || definition->isResourceElement != 0)
            continue;
        bool isPredefined = false;
        for (const std::string& name : predefined)
            isPredefined = isPredefined || name == definition->name.c_str();
        if (isPredefined)
            continue;
        changed = definition->pruneMembers(keepTable, tableSize, *this) || changed;
    }
    return changed;
}

bool matchPredefinedLayout(const ConstantBufferLayout& layout, const ConstantBufferLayout& predefined)
{
    const char* name = layout.name.c_str();
    if (layout.packingStyle != predefined.packingStyle)
    {
        Log::getInstance().printError(
            "Error: Constant buffer '%s' has to match predefined version, but layout styles are not the same\n", name);
        return false;
    }
    if (layout.kind != predefined.kind)
    {
        Log::getInstance().printError(
            "Error: Constant buffer '%s' has to match predefined version, but struct types are not the same\n", name);
        return false;
    }
    for (const ConstantBufferMember& member : layout.members)
    {
        uint32_t index = 0;
        if (!predefined.findMember(member.name.c_str(), index))
        {
            Log::getInstance().printError(
                "Error: Constant buffer '%s' has to match predefined version, but used field '%s' is not expected\n", name,
                member.name.c_str());
            return false;
        }
        const ConstantBufferMember& expected = predefined.members[index];
        if (member.columns != expected.columns || member.rows != expected.rows || member.type != expected.type ||
            member.arraySize != expected.arraySize)
        {
            Log::getInstance().printError(
                "Error: Constant buffer '%s' has to match predefined version, but type of field '%s' is incorrect\n", name,
                member.name.c_str());
            return false;
        }
    }
    return true;
}
