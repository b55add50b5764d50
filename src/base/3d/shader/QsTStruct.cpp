#include "base/3d/shader/QsTStruct.h"

#include <cstdio>
#include <cstring>

#include "base/3d/shader/ConstantBufferLayout.h"
#include "base/3d/shader/QislCompiler.h"
#include "base/3d/shader/IRConstant.h"
#include "base/misc/Log.h"

namespace qst_struct_detail
{
IRConstant* copyConstant(const IRConstant* value)
{
    return value != nullptr ? new IRConstant(*value) : nullptr;
}

bool isPlainStructMember(const QsTStructMember& member)
{
    return member.type == nullptr || member.type->kind != QsTType::KIND_STRUCT ||
           member.type->structDef->isPlainData != 0;
}
}

QsTStruct::QsTStruct(const char* structName, uint32_t qualifiers)
    : name(structName != nullptr ? structName : "")
    , displayName(structName != nullptr ? structName : "")
    , isPlainData((qualifiers & QUALIFIER_ASSIMILATED) != 0 ? 0 : 1)
{
}

QsTStruct::QsTStruct(const QsTStruct& other)
    : name(other.name)
    , displayName(other.displayName)
    , members(other.members)
    , isGeneric(other.isGeneric)
    , isConstantBuffer(other.isConstantBuffer)
    , isDereferenced(other.isDereferenced)
    , isResourceElement(other.isResourceElement)
    , isPlainData(other.isPlainData)
    , structType(other.structType)
    , genericType(other.genericType)
    , concreteType(other.concreteType)
{
    // Copied members would otherwise share the records and both structs would free them.
    for (QsTStructMember& member : members)
        member.constantValue = qst_struct_detail::copyConstant(member.constantValue);
}

QsTStruct::~QsTStruct()
{
    for (QsTStructMember& member : members)
        delete member.constantValue;
}

bool QsTStruct::addMember(const QsTStructMember& member)
{
    const char* memberName = member.name != nullptr ? member.name : "";
    for (const QsTStructMember& existing : members)
    {
        if (std::strcmp(existing.name != nullptr ? existing.name : "", memberName) == 0)
            return false;
    }
    members.pushBack(member);
    const QsTType* type = member.type;
    if (QsTType::isGeneric(type))
        isGeneric = 1;
    if (type != nullptr)
    {
        if (type->kind == QsTType::KIND_TEXTURE || type->kind == QsTType::KIND_SAMPLER)
            isPlainData = 0;
        else if (type->kind == QsTType::KIND_STRUCT)
            isPlainData &= type->structDef->isPlainData;
    }
    mVaryingPacking.clear();
    return true;
}

void QsTStruct::removeMember(uint32_t position)
{
    uint32_t count = members.size();
    if (position >= count)
        return;
    delete members[position].constantValue;
    for (uint32_t i = position; i + 1 < count; ++i)
        members[i] = members[i + 1];
    members.setSize(count - 1);
    mVaryingPacking.clear();
}

QsTStruct* QsTStruct::instantiate(QislCompiler& store, const QsTType* concrete)
{
    if (structType == nullptr)
        return nullptr;
    const QsTType* instance = store.instantiateStruct(structType, concrete);
    return instance != nullptr ? instance->structDef : nullptr;
}

void QsTStruct::markDereferenced(QislCompiler& store)
{
    isDereferenced = 1;
    for (const QsTStructMember& member : members)
    {
        if (member.type != nullptr && member.type->kind == QsTType::KIND_STRUCT)
        {
            QsTStruct* nested = store.getOwnStruct(member.type);
            if (nested != nullptr && nested != this)
                nested->markDereferenced(store);
        }
    }
}

uint32_t QsTStruct::leafCount() const
{
    uint32_t count = 0;
    for (const QsTStructMember& member : members)
    {
        if (qst_struct_detail::isPlainStructMember(member))
            ++count;
        else
            count += member.type->structDef->leafCount();
    }
    return count;
}

bool QsTStruct::findLeaf(uint32_t n, const QsTType*& outType, SmallBuffer& outPath) const
{
    outPath = SmallBuffer();
    return findLeafFrom(n, outType, outPath);
}

bool QsTStruct::findLeafFrom(uint32_t& n, const QsTType*& outType, SmallBuffer& outPath) const
{
    for (const QsTStructMember& member : members)
    {
        const char* memberName = member.name != nullptr ? member.name : "";
        if (qst_struct_detail::isPlainStructMember(member))
        {
            if (n == 0)
            {
                outType = member.type;
                outPath.appendText(memberName);
                return true;
            }
            --n;
            continue;
        }
        uint32_t lengthBefore = outPath.length();
        outPath.appendText(memberName);
        outPath.appendText("_");
        if (member.type->structDef->findLeafFrom(n, outType, outPath))
            return true;
        outPath.assignText(outPath.c_str(), lengthBefore);
    }
    return false;
}

void QsTStruct::setVaryingPacking(std::vector<InterpolatorPlacement> packing)
{
    mVaryingPacking = std::move(packing);
    relinkInterpolatorLeaders(mVaryingPacking);
}

SmallBuffer QsTStruct::packedMemberName(uint32_t memberIndex) const
{
    const QsTStructMember& member = members[memberIndex];
    const char* memberName = member.name != nullptr ? member.name : "";
    bool scalarOrVector = member.type != nullptr &&
                          (member.type->kind == QsTType::KIND_SCALAR || member.type->kind == QsTType::KIND_VECTOR);
    if (scalarOrVector)
    {
        for (const InterpolatorPlacement& placement : mVaryingPacking)
        {
            if (placement.entryIndex != memberIndex || placement.componentCount == 0)
                continue;
            char text[32];
            std::snprintf(text, sizeof(text), "texcoord%u", placement.registerIndex);
            SmallBuffer result(text);
            uint32_t used = placement.leader != nullptr ? placement.leader->componentCount : placement.componentCount;
            if (used > 1)
            {
                // A leader's count is its register's use; its own components are its type's.
                uint32_t own = member.type->kind == QsTType::KIND_VECTOR ? member.type->getVectorSize() : 1;
                result.appendText(".");
                for (uint32_t i = 0; i < own && i < 4; ++i)
                    result.appendText(&"xyzw"[placement.components[i] & 3], 1);
            }
            result.appendText("/*");
            result.appendText(memberName);
            result.appendText("*/");
            return result;
        }
    }
    return SmallBuffer(memberName);
}

bool QsTStruct::buildLayout(ConstantBufferLayout& layout, const std::vector<ConstantBufferLayout>& knownLayouts) const
{
    bool structuredElement = layout.kind == ConstantBufferLayout::KIND_STRUCTURED_ELEMENT;
    const char* word = structuredElement ? "struct field" : "constant";
    for (const QsTStructMember& member : members)
    {
        const char* memberName = member.name != nullptr ? member.name : "";
        const QsTType* type = member.type;
        bool isArray = false;
        uint32_t arraySize = 1;
        if (type != nullptr && type->kind == QsTType::KIND_ARRAY)
        {
            isArray = true;
            arraySize = type->getArraySize();
            type = type->element;
        }
        else if (type != nullptr && type->kind == QsTType::KIND_STRUCT)
        {
            const char* structName = type->structDef->name.c_str();
            const ConstantBufferLayout* nested = nullptr;
            for (const ConstantBufferLayout& known : knownLayouts)
            {
                if (known.name == structName)
                {
                    nested = &known;
                    break;
                }
            }
            if (nested == nullptr)
            {
                Log::getInstance().printError("Can't find definition for substructure '%s'\n", structName);
                return false;
            }
            layout.addMember(memberName, 2, 0, 4, true, ShaderStructLayout::computeSize(*nested) / 16);
            continue;
        }
        bool allowed = type != nullptr && type->isNumeric() &&
                       (type->base == QsTType::BASE_FLOAT ||
                        (structuredElement && (type->base == QsTType::BASE_INT || type->base == QsTType::BASE_UINT)));
        if (!allowed)
        {
            Log::getInstance().printError("Unsupported basic type for %s '%s'\n", word, memberName);
            return false;
        }
        uint8_t rows = 0;
        uint8_t columns = 0;
        if (type->kind == QsTType::KIND_VECTOR)
        {
            columns = uint8_t(type->getVectorSize());
        }
        else if (type->kind == QsTType::KIND_MATRIX)
        {
            rows = uint8_t(type->getRows());
            columns = uint8_t(type->getColumns());
        }
        uint8_t typeByte = type->base == QsTType::BASE_FLOAT ? 2 : (type->base == QsTType::BASE_INT ? 0 : 1);
        layout.addMember(memberName, typeByte, rows, columns, isArray, arraySize);
    }
    layout.finalize();
    return true;
}
