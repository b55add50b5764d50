#include "base/3d/shader/ConversionCost.h"

#include "base/3d/shader/QsTStruct.h"
#include "base/3d/shader/QsTType.h"

namespace conversion_cost_detail
{
constexpr int8_t NO = -1;
constexpr int8_t NARROWING = 0x20;

// Rows: argument float, half, int, uint, int16_t, uint16_t; columns: parameter, same order. An
// entry is a rank in its low five bits, plus 0x20 when it narrows.
constexpr int8_t IMPLICIT[6][6] = {
    {0, 0x21, NO, NO, NO, NO},
    {0x1, 0, NO, NO, NO, NO},
    {0x22, 0x23, 0, 0x1, 0x22, 0x23},
    {0x24, 0x25, 0x1, 0, 0x23, 0x22},
    {0x24, 0x25, 0x1, 0x3, 0, 0x2},
    {0x24, 0x25, 0x2, 0x1, 0x3, 0},
};

constexpr int32_t SCALAR_TO_VECTOR = 0x10;

bool isConcreteBase(int64_t base)
{
    return base >= QsTType::BASE_FLOAT && base <= QsTType::BASE_BOOL;
}

int32_t basicCost(int64_t parameterBase, int64_t argumentBase, bool permitNarrowing)
{
    if (!isConcreteBase(parameterBase) || !isConcreteBase(argumentBase))
        return -1;
    if (parameterBase == argumentBase)
        return 0;
    if (parameterBase == QsTType::BASE_BOOL || argumentBase == QsTType::BASE_BOOL)
        return -1;
    int8_t entry = IMPLICIT[argumentBase - QsTType::BASE_FLOAT][parameterBase - QsTType::BASE_FLOAT];
    if (entry < 0)
        return -1;
    if ((entry & NARROWING) != 0 && !permitNarrowing)
        return -1;
    int32_t rank = entry & 0x1F;
    return rank == 0 ? 0 : rank + 1;
}

int32_t textureCost(const QsTType* parameter, const QsTType* argument, const QsTType*& binding)
{
    if (argument->kind != QsTType::KIND_TEXTURE || argument->getDimension() != parameter->getDimension())
        return -1;
    if (conversionCost(parameter->element, argument->element, false, binding) != 0)
        return -1;
    bool sameRead = parameter->isReadable() == argument->isReadable();
    bool sameWrite = parameter->isWritable() == argument->isWritable();
    bool sameArray = parameter->isArrayTexture() == argument->isArrayTexture();
    bool sameVariant = parameter->depthKind == argument->depthKind;
    if (sameRead && sameWrite && sameArray && sameVariant)
        return 0;
    bool parameterWriteOnly = parameter->isWritable() && !parameter->isReadable();
    bool argumentReadWrite = argument->isWritable() && argument->isReadable();
    if (sameArray && sameVariant && parameterWriteOnly && argumentReadWrite)
        return 1;
    if (sameRead && sameWrite && sameArray && parameter->depthKind != QsTType::DEPTH_KIND_SHADOW &&
        argument->depthKind != QsTType::DEPTH_KIND_SHADOW)
        return 1;
    return -1;
}
}

int32_t basicConversionCost(const QsTType* parameter, int32_t argumentBasicType, bool permitNarrowing)
{
    if (parameter == nullptr || !parameter->isNumeric())
        return -1;
    return conversion_cost_detail::basicCost(parameter->base, argumentBasicType, permitNarrowing);
}

int32_t conversionCost(const QsTType* parameter, const QsTType* argument, bool permitNarrowing,
                       const QsTType*& binding)
{
    using namespace conversion_cost_detail;
    if (parameter == argument)
        return 0;
    if (parameter == nullptr || argument == nullptr)
        return -1;
    if (parameter->isGenericScalar())
    {
        if (!QsTType::matchGeneric(parameter, argument, binding))
            return -1;
        if (binding == nullptr || binding == argument)
            return 0;
        // A concrete binding: the argument has to convert to what an earlier argument bound.
        parameter = binding;
        if (parameter->isGenericScalar())
            return 0;
    }
    switch (parameter->kind)
    {
    case QsTType::KIND_SCALAR:
    case QsTType::KIND_VECTOR:
    case QsTType::KIND_MATRIX:
    {
        if (parameter->kind == QsTType::KIND_SCALAR && parameter->base == QsTType::BASE_VOID)
            return -1;
        if (!argument->isConcreteNumeric())
            return -1;
        if (argument->kind == QsTType::KIND_SCALAR)
        {
            int32_t cost = basicCost(parameter->base, argument->base, permitNarrowing);
            if (cost < 0 || parameter->kind == QsTType::KIND_SCALAR)
                return cost;
            return cost + SCALAR_TO_VECTOR;
        }
        if (argument->kind != parameter->kind)
            return -1;
        if (argument->kind == QsTType::KIND_VECTOR && argument->getVectorSize() != parameter->getVectorSize())
            return -1;
        if (argument->kind == QsTType::KIND_MATRIX &&
            (argument->getRows() != parameter->getRows() || argument->getColumns() != parameter->getColumns()))
            return -1;
        return basicCost(parameter->base, argument->base, permitNarrowing);
    }
    case QsTType::KIND_STRUCT:
    {
        if (argument->kind != QsTType::KIND_STRUCT)
            return -1;
        // Instances of a generic struct remember the struct type they were made from, whichever
        // store made them.
        const QsTStruct* instance = argument->structDef;
        if (parameter->structDef->isGeneric == 0 || instance->genericType != parameter)
            return -1;
        if (binding != nullptr && binding != instance->concreteType)
            return -1;
        binding = instance->concreteType;
        return 0;
    }
    case QsTType::KIND_ARRAY:
    {
        // Unsized array parameters take any size; sized ones only their own size.
        if (argument->kind != QsTType::KIND_ARRAY)
            return -1;
        if (parameter->getArraySize() != 0 && parameter->getArraySize() != argument->getArraySize())
            return -1;
        return conversionCost(parameter->element, argument->element, false, binding) == 0 ? 0 : -1;
    }
    case QsTType::KIND_REFERENCE:
        if (argument->kind == QsTType::KIND_REFERENCE)
            return argument->element == parameter->element ? 0 : -1;
        return argument == parameter->element ? 0 : -1;
    case QsTType::KIND_TEXTURE:
        return textureCost(parameter, argument, binding);
    default:
        return -1;
    }
}
