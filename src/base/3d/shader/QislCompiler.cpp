#include "base/3d/shader/QislCompiler.h"

#include <cstring>

QislCompiler::QislCompiler() = default;

QislCompiler::QislCompiler(const QislCompiler& parent)
    : mOwnCopies(parent.mOwnCopies)
    , mInstances(parent.mInstances)
{
    auto borrow = [](const TypeEntry& entry) { return TypeEntry{entry.type, false}; };
    for (uint32_t i = 0; i < QsTType::BASE_COUNT; ++i)
        mScalars[i] = borrow(parent.mScalars[i]);
    for (uint32_t i = 0; i < VECTOR_SLOTS; ++i)
        mVectors[i] = borrow(parent.mVectors[i]);
    for (uint32_t i = 0; i < MATRIX_SLOTS; ++i)
        mMatrices[i] = borrow(parent.mMatrices[i]);
    for (uint32_t i = 0; i < 2; ++i)
        mSamplers[i] = borrow(parent.mSamplers[i]);
    std::vector<TypeEntry>* lists[] = {&mArrays, &mReferences, &mPointers, &mTextures, &mStructs};
    const std::vector<TypeEntry>* parentLists[] = {&parent.mArrays, &parent.mReferences, &parent.mPointers,
                                                   &parent.mTextures, &parent.mStructs};
    for (int l = 0; l < 5; ++l)
    {
        lists[l]->reserve(parentLists[l]->size());
        for (const TypeEntry& entry : *parentLists[l])
            lists[l]->push_back(borrow(entry));
    }
}

QislCompiler::~QislCompiler()
{
    reset();
}

QsTType* QislCompiler::fillSlot(TypeEntry& slot, const QsTType& record)
{
    slot.type = new QsTType(record);
    slot.owned = true;
    return slot.type;
}

QsTType* QislCompiler::addOwned(std::vector<TypeEntry>& list, const QsTType& record)
{
    QsTType* type = new QsTType(record);
    list.push_back({type, true});
    return type;
}

const QsTType* QislCompiler::getScalarType(uint32_t base)
{
    if (base >= QsTType::BASE_COUNT)
        return nullptr;
    TypeEntry& slot = mScalars[base];
    if (slot.type != nullptr)
        return slot.type;
    QsTType record;
    record.kind = QsTType::KIND_SCALAR;
    record.base = base;
    return fillSlot(slot, record);
}

const QsTType* QislCompiler::getVectorType(uint32_t base, uint32_t count)
{
    if (base >= QsTType::BASE_COUNT || count < 1 || count > 4)
        return nullptr;
    TypeEntry& slot = mVectors[4 * base + (count - 1)];
    if (slot.type != nullptr)
        return slot.type;
    QsTType record;
    record.kind = QsTType::KIND_VECTOR;
    record.base = base;
    record.dim2 = count;
    return fillSlot(slot, record);
}

const QsTType* QislCompiler::getMatrixType(uint32_t base, uint32_t columns, uint32_t rows)
{
    if (base >= QsTType::BASE_COUNT || columns < 1 || columns > 4 || rows < 1 || rows > 4)
        return nullptr;
    TypeEntry& slot = mMatrices[16 * base + 4 * (columns - 1) + (rows - 1)];
    if (slot.type != nullptr)
        return slot.type;
    QsTType record;
    record.kind = QsTType::KIND_MATRIX;
    record.base = base;
    record.dim1 = columns;
    record.dim2 = rows;
    return fillSlot(slot, record);
}

const QsTType* QislCompiler::getSamplerType(bool comparison)
{
    TypeEntry& slot = mSamplers[comparison ? 1 : 0];
    if (slot.type != nullptr)
        return slot.type;
    QsTType record;
    record.kind = QsTType::KIND_SAMPLER;
    record.dim1 = comparison ? 1 : 0;
    return fillSlot(slot, record);
}

const QsTType* QislCompiler::getArrayType(const QsTType* element, uint32_t count)
{
    for (const TypeEntry& entry : mArrays)
    {
        if (entry.type->element == element && entry.type->dim1 == count)
            return entry.type;
    }
    QsTType record;
    record.kind = QsTType::KIND_ARRAY;
    record.element = element;
    record.dim1 = count;
    return addOwned(mArrays, record);
}

const QsTType* QislCompiler::getReferenceType(const QsTType* element)
{
    for (const TypeEntry& entry : mReferences)
    {
        if (entry.type->element == element)
            return entry.type;
    }
    QsTType record;
    record.kind = QsTType::KIND_REFERENCE;
    record.element = element;
    return addOwned(mReferences, record);
}

const QsTType* QislCompiler::getPointerType(const QsTType* element)
{
    for (const TypeEntry& entry : mPointers)
    {
        if (entry.type->element == element)
            return entry.type;
    }
    QsTType record;
    record.kind = QsTType::KIND_POINTER;
    record.element = element;
    return addOwned(mPointers, record);
}

const QsTType* QislCompiler::getTextureType(uint32_t dimension, const TextureAccess& access, const QsTType* element)
{
    if (element != nullptr && element->kind == QsTType::KIND_STRUCT)
    {
        QsTStruct* view = getStruct(element);
        if (view->isResourceElement == 0)
            getOwnStruct(element)->isResourceElement = 1;
    }
    uint32_t flags = QsTType::packAccess(access);
    bool writable = access.write != 0;
    for (const TypeEntry& entry : mTextures)
    {
        const QsTType* type = entry.type;
        if (type->element != element || type->dim1 != dimension || type->depthKind != access.depthKind)
            continue;
        if (type->isWritable() != writable || type->isArrayTexture() != (access.array != 0))
            continue;
        if (writable && type->isReadable() != (access.read != 0))
            continue;
        return type;
    }
    QsTType record;
    record.kind = QsTType::KIND_TEXTURE;
    record.element = element;
    record.dim1 = dimension;
    record.dim2 = flags;
    record.depthKind = access.depthKind;
    return addOwned(mTextures, record);
}

void QislCompiler::adoptDefinition(QsTStruct* definition)
{
    definition->owner = this;
    mOwnedDefinitions.push_back(definition);
}

const QsTType* QislCompiler::addStructType(QsTStruct* definition)
{
    QsTType record;
    record.kind = QsTType::KIND_STRUCT;
    record.structDef = definition;
    QsTType* type = addOwned(mStructs, record);
    definition->structType = type;
    return type;
}

const QsTType* QislCompiler::registerStructType(QsTStruct* definition)
{
    if (definition == nullptr)
        return nullptr;
    for (const TypeEntry& entry : mStructs)
    {
        if (entry.type->structDef == definition)
            return entry.type;
    }
    for (const auto& copy : mOwnCopies)
    {
        if (copy.second == definition)
            return copy.first;
    }
    if (findStruct(definition->name.c_str()) != nullptr)
        return nullptr;
    adoptDefinition(definition);
    return addStructType(definition);
}

const QsTType* QislCompiler::findStruct(const char* name) const
{
    for (const TypeEntry& entry : mStructs)
    {
        if (std::strcmp(entry.type->structDef->name.c_str(), name) == 0)
            return entry.type;
    }
    return nullptr;
}

const QsTType* QislCompiler::createStruct(const char* name, uint32_t qualifiers)
{
    if (findStruct(name) != nullptr)
        return nullptr;
    QsTStruct* definition = new QsTStruct(name, qualifiers);
    adoptDefinition(definition);
    return addStructType(definition);
}

bool QislCompiler::ownsStructType(const QsTType* structType) const
{
    return structType != nullptr && structType->kind == QsTType::KIND_STRUCT && structType->structDef->owner == this;
}

QsTStruct* QislCompiler::getStruct(const QsTType* structType) const
{
    if (structType == nullptr || structType->kind != QsTType::KIND_STRUCT)
        return nullptr;
    auto copy = mOwnCopies.find(structType);
    return copy != mOwnCopies.end() ? copy->second : structType->structDef;
}

QsTStruct* QislCompiler::getOwnStruct(const QsTType* structType)
{
    QsTStruct* view = getStruct(structType);
    if (view == nullptr || view->owner == this || view->owner == nullptr || !view->owner->isShared())
        return view;
    QsTStruct* copy = new QsTStruct(*view);
    adoptDefinition(copy);
    copy->structType = structType;
    mOwnCopies[structType] = copy;
    return copy;
}

const QsTType* QislCompiler::instantiateStruct(const QsTType* genericStructType, const QsTType* concrete)
{
    if (genericStructType == nullptr || genericStructType->kind != QsTType::KIND_STRUCT || concrete == nullptr)
        return nullptr;
    const QsTStruct* original = genericStructType->structDef;
    // Instances the owner made stay in the definition; a shared definition is only read here.
    auto cached = original->instantiations.find(concrete);
    if (cached != original->instantiations.end())
        return cached->second->structType;
    if (original->owner != this)
    {
        auto instance = mInstances.find({genericStructType, concrete});
        if (instance != mInstances.end())
            return instance->second;
    }
    return buildInstance(genericStructType, concrete)->structType;
}

QsTStruct* QislCompiler::buildInstance(const QsTType* genericStructType, const QsTType* concrete)
{
    QsTStruct* original = genericStructType->structDef;
    QsTStruct* instance = new QsTStruct(*getStruct(genericStructType));
    SmallBuffer code = QsTType::getTypeCode(concrete);
    instance->name.appendText("_T_");
    instance->name.appendText(code.c_str());
    instance->displayName.appendText("<");
    instance->displayName.appendText(code.c_str());
    instance->displayName.appendText(">");
    instance->isGeneric = 0;
    instance->genericType = genericStructType;
    instance->concreteType = concrete;
    adoptDefinition(instance);
    const QsTType* instanceType = addStructType(instance);
    // Cached before the members are specialised, so a member that refers back to the struct
    // (through a pointer) finds this instance instead of making another.
    if (original->owner == this)
        original->instantiations[concrete] = instance;
    else
        mInstances[{genericStructType, concrete}] = instanceType;
    for (QsTStructMember& member : instance->members)
        member.type = specialize(member.type, concrete);
    return instance;
}

const QsTType* QislCompiler::getBoolShapedType(const QsTType* type)
{
    if (type == nullptr)
        return nullptr;
    switch (type->kind)
    {
    case QsTType::KIND_VECTOR:
        return getVectorType(QsTType::BASE_BOOL, type->getVectorSize());
    case QsTType::KIND_MATRIX:
        return getMatrixType(QsTType::BASE_BOOL, type->getColumns(), type->getRows());
    case QsTType::KIND_ARRAY:
        return getArrayType(getBoolShapedType(type->element), type->getArraySize());
    default:
        return getScalarType(QsTType::BASE_BOOL);
    }
}

const QsTType* QislCompiler::specialize(const QsTType* type, const QsTType* concrete)
{
    if (type == nullptr || concrete == nullptr)
        return type;
    switch (type->kind)
    {
    case QsTType::KIND_SCALAR:
        return type->isGenericScalar() ? concrete : type;
    case QsTType::KIND_STRUCT:
        if (type->structDef->isGeneric == 0)
            return type;
        return instantiateStruct(type, concrete);
    case QsTType::KIND_ARRAY:
    case QsTType::KIND_REFERENCE:
    case QsTType::KIND_POINTER:
    case QsTType::KIND_TEXTURE:
    {
        const QsTType* element = specialize(type->element, concrete);
        if (element == type->element)
            return type;
        if (type->kind == QsTType::KIND_ARRAY)
            return getArrayType(element, type->getArraySize());
        if (type->kind == QsTType::KIND_REFERENCE)
            return getReferenceType(element);
        if (type->kind == QsTType::KIND_POINTER)
            return getPointerType(element);
        TextureAccess access;
        access.read = type->isReadable() ? 1 : 0;
        access.write = type->isWritable() ? 1 : 0;
        access.array = type->isArrayTexture() ? 1 : 0;
        access.depthKind = uint8_t(type->depthKind);
        return getTextureType(type->getDimension(), access, element);
    }
    default:
        return type;
    }
}

const QsTType* QislCompiler::getComponentType(const QsTType* type)
{
    if (type == nullptr)
        return nullptr;
    switch (type->kind)
    {
    case QsTType::KIND_VECTOR:
    case QsTType::KIND_MATRIX:
        return getScalarType(type->base);
    case QsTType::KIND_ARRAY:
        return type->element;
    case QsTType::KIND_SCALAR:
    case QsTType::KIND_POINTER:
        return type;
    default:
        return nullptr;
    }
}

void* QislCompiler::addNamedProgram(const char* name, void* program, void (*destroy)(void*))
{
    if (void* existing = findNamedProgram(name))
        return existing;
    mNamedPrograms.pushBack({arenaStrdup(name), program, destroy});
    return program;
}

void* QislCompiler::findNamedProgram(const char* name) const
{
    for (const NamedProgram& entry : mNamedPrograms)
    {
        if (std::strcmp(entry.name, name) == 0)
            return entry.program;
    }
    return nullptr;
}

void QislCompiler::reset()
{
    for (const NamedProgram& entry : mNamedPrograms)
        entry.destroy(entry.program);
    mNamedPrograms.clear();
    mNamedPrograms.freeStorage();

    auto release = [](TypeEntry& entry) {
        if (entry.owned)
            delete entry.type;
        entry = TypeEntry{};
    };
    for (TypeEntry& entry : mScalars)
        release(entry);
    for (TypeEntry& entry : mVectors)
        release(entry);
    for (TypeEntry& entry : mMatrices)
        release(entry);
    for (TypeEntry& entry : mSamplers)
        release(entry);
    for (std::vector<TypeEntry>* list : {&mArrays, &mReferences, &mPointers, &mTextures, &mStructs})
    {
        for (TypeEntry& entry : *list)
            release(entry);
        list->clear();
    }
    for (QsTStruct* definition : mOwnedDefinitions)
        delete definition;
    mOwnedDefinitions.clear();
    mOwnCopies.clear();
    mInstances.clear();
}
