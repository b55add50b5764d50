#include "base/3d/shader/QsTType.h"

#include <cstdio>

#include "base/3d/shader/QsTStruct.h"

namespace qst_type_detail
{
const char* const BASE_NAMES[QsTType::BASE_COUNT] = {"void",  "AnyType", "AnyFloatN", "AnyIntN",
                                                     "AnyUintN", "float", "half",     "int",
                                                     "uint",  "int16_t", "uint16_t", "bool"};
// uint16_t shares the letter of void; the codes only have to tell overloads and instances apart
// within the kinds that can meet.
const char* const BASE_CODES[QsTType::BASE_COUNT] = {"v", "?", "vf?", "vi?", "vu?", "f",
                                                     "h", "i", "u",   "j",   "v",   "b"};
const char* const QUALIFIER_NAMES[13] = {"const",    "literal",     "uniform",          "global",    "perwave",
                                         "attribute", "nointerp",   "nopersp",          "centroid",  "groupshared",
                                         "globallycoherent", "autoclear", "assimilated"};
const char* const DIRECTION_NAMES[4] = {"in", "in", "out", "inout"};

void appendUnsigned(SmallBuffer& out, uint32_t value)
{
    char text[16];
    int length = std::snprintf(text, sizeof(text), "%u", value);
    out.appendText(text, uint32_t(length));
}

bool isKnownBase(uint32_t base)
{
    return base < QsTType::BASE_COUNT;
}

void appendName(SmallBuffer& out, const QsTType* type);

const char* textureKindName(uint32_t dimension)
{
    switch (dimension)
    {
    case QsTType::TEXTURE_1D: return "texture1D";
    case QsTType::TEXTURE_2D: return "texture2D";
    case QsTType::TEXTURE_2D_MS: return "texture2DMS";
    case QsTType::TEXTURE_3D: return "texture3D";
    case QsTType::TEXTURE_CUBE: return "textureCube";
    case QsTType::TEXTURE_BUFFER: return "textureBuffer";
    case QsTType::TEXTURE_STRUCTURED_BUFFER: return "structBuffer";
    case QsTType::TEXTURE_FRAME_BUFFER: return "frameBuffer";
    default: return "???";
    }
}

const char* accessText(const QsTType* type)
{
    if (type->isReadable() && type->isWritable())
        return "access::readwrite";
    if (type->isWritable())
        return "access::write";
    if (type->isReadable())
        return "access::read";
    return "access::none";
}

void appendName(SmallBuffer& out, const QsTType* type)
{
    if (type == nullptr)
        return;
    switch (type->kind)
    {
    case QsTType::KIND_SCALAR:
        if (isKnownBase(type->base))
            out.appendText(BASE_NAMES[type->base]);
        break;
    case QsTType::KIND_VECTOR:
        if (isKnownBase(type->base))
            out.appendText(BASE_NAMES[type->base]);
        appendUnsigned(out, type->getVectorSize());
        break;
    case QsTType::KIND_MATRIX:
        if (isKnownBase(type->base))
            out.appendText(BASE_NAMES[type->base]);
        appendUnsigned(out, type->getRows());
        out.appendText("x");
        appendUnsigned(out, type->getColumns());
        break;
    case QsTType::KIND_STRUCT:
        out.appendText(type->structDef->name.c_str());
        break;
    case QsTType::KIND_ARRAY:
        appendName(out, type->element);
        if (type->getArraySize() == 0)
        {
            out.appendText("[]");
        }
        else
        {
            out.appendText("[");
            appendUnsigned(out, type->getArraySize());
            out.appendText("]");
        }
        break;
    case QsTType::KIND_REFERENCE:
        appendName(out, type->element);
        out.appendText("&");
        break;
    case QsTType::KIND_POINTER:
        appendName(out, type->element);
        out.appendText("*");
        break;
    case QsTType::KIND_TEXTURE:
        out.appendText(textureKindName(type->getDimension()));
        if (type->depthKind == QsTType::DEPTH_KIND_DEPTH)
            out.appendText("Depth");
        else if (type->depthKind == QsTType::DEPTH_KIND_SHADOW)
            out.appendText("Shadow");
        if (type->isArrayTexture())
            out.appendText("Array");
        out.appendText("<");
        appendName(out, type->element);
        out.appendText(", ");
        out.appendText(accessText(type));
        out.appendText(">");
        break;
    case QsTType::KIND_SAMPLER:
        out.appendText(type->isComparisonSampler() ? "samplerCmp" : "sampler");
        break;
    default:
        break;
    }
}

const char* dimensionCode(uint32_t dimension)
{
    static const char* const CODES[8] = {"1", "2", "2M", "3", "C", "B", "S", "FB"};
    return dimension < 8 ? CODES[dimension] : "???";
}

void appendCode(SmallBuffer& out, const QsTType* type)
{
    if (type == nullptr)
        return;
    const char* letter = isKnownBase(type->base) ? BASE_CODES[type->base] : "";
    switch (type->kind)
    {
    case QsTType::KIND_SCALAR:
        out.appendText(letter);
        break;
    case QsTType::KIND_VECTOR:
        out.appendText("v");
        out.appendText(letter);
        appendUnsigned(out, type->getVectorSize());
        break;
    case QsTType::KIND_MATRIX:
        out.appendText("m");
        out.appendText(letter);
        appendUnsigned(out, type->getRows());
        appendUnsigned(out, type->getColumns());
        break;
    case QsTType::KIND_STRUCT:
        out.appendText("structX");
        out.appendText(type->structDef->name.c_str());
        break;
    case QsTType::KIND_ARRAY:
        appendCode(out, type->element);
        out.appendText("a");
        appendUnsigned(out, type->getArraySize());
        break;
    case QsTType::KIND_REFERENCE:
        out.appendText("r");
        appendCode(out, type->element);
        break;
    case QsTType::KIND_POINTER:
        out.appendText("p");
        appendCode(out, type->element);
        break;
    case QsTType::KIND_TEXTURE:
        out.appendText("t");
        if (type->isReadable())
            out.appendText("R");
        if (type->isWritable())
            out.appendText("W");
        out.appendText(dimensionCode(type->getDimension()));
        if (type->depthKind == QsTType::DEPTH_KIND_DEPTH)
            out.appendText("Z");
        else if (type->depthKind == QsTType::DEPTH_KIND_SHADOW)
            out.appendText("Q");
        if (type->isArrayTexture())
            out.appendText("A");
        out.appendText("o");
        appendCode(out, type->element);
        break;
    case QsTType::KIND_SAMPLER:
        out.appendText(type->isComparisonSampler() ? "C" : "s");
        break;
    default:
        break;
    }
}

const char* scalarTargetName(uint32_t base, uint32_t dialect, bool noHalfTypes)
{
    bool metal = dialect == DIALECT_METAL;
    bool pssl = dialect == DIALECT_PSSL;
    switch (base)
    {
    case QsTType::BASE_HALF:
        if (metal || pssl)
            return "half";
        return noHalfTypes ? "float" : "min16float";
    case QsTType::BASE_INT16:
        if (noHalfTypes)
            return "int";
        return metal || pssl ? "short" : "min16int";
    case QsTType::BASE_UINT16:
        if (noHalfTypes)
            return "uint";
        if (metal)
            return "ushort";
        return pssl ? "unsigned short" : "min16uint";
    default:
        return getBaseKindName(base);
    }
}

void appendTargetName(SmallBuffer& out, const QsTType* type, uint32_t dialect, bool noHalfTypes);

void appendTexture(SmallBuffer& out, const QsTType* type, uint32_t dialect, bool noHalfTypes)
{
    uint32_t dimension = type->getDimension();
    bool writable = type->isWritable();
    bool writableCube = writable && dimension == QsTType::TEXTURE_CUBE;
    if (dialect == DIALECT_METAL)
    {
        if (dimension == QsTType::TEXTURE_STRUCTURED_BUFFER)
        {
            appendTargetName(out, type->element, dialect, noHalfTypes);
            out.appendText("*");
            return;
        }
        static const char* const COLOUR[8] = {"texture1d",  "texture2d",      "texture2d_ms", "texture3d",
                                              "texturecube", "texture_buffer", "",             ""};
        static const char* const DEPTH[8] = {"", "depth2d", "depth2d_ms", "", "depthcube", "", "", ""};
        const char* const* names = type->depthKind != QsTType::DEPTH_KIND_COLOUR ? DEPTH : COLOUR;
        out.appendText(dimension < 8 ? names[dimension] : "");
        if (type->isArrayTexture())
            out.appendText("_array");
        out.appendText("<");
        const QsTType* element = type->element;
        uint32_t base = element != nullptr && element->isNumeric() ? element->base : QsTType::BASE_COUNT;
        if (base == QsTType::BASE_INT16)
            out.appendText("short");
        else if (base == QsTType::BASE_UINT16)
            out.appendText("ushort");
        else if (isKnownBase(base))
            out.appendText(BASE_NAMES[base]);
        if (type->isReadable() && writable)
            out.appendText(", access::read_write");
        else if (writable)
            out.appendText(", access::write");
        out.appendText(">");
        return;
    }
    bool pssl = dialect == DIALECT_PSSL;
    static const char* const HLSL_READ[8] = {"Texture1D",   "Texture2D", "Texture2DMS",      "Texture3D",
                                             "TextureCube", "Buffer",    "StructuredBuffer", "FrameBuffer"};
    static const char* const HLSL_WRITE[8] = {"RWTexture1D",      "RWTexture2D", "",
                                              "RWTexture3D",      "RWTexture2DArray", "RWBuffer",
                                              "RWStructuredBuffer", ""};
    static const char* const PSSL_READ[8] = {"Texture1D",   "Texture2D",  "MS_Texture2D",  "Texture3D",
                                             "TextureCube", "DataBuffer", "RegularBuffer", ""};
    static const char* const PSSL_WRITE[8] = {"RW_Texture1D",       "RW_Texture2D",  "", "RW_Texture3D",
                                              "RW_Texture2D_Array", "RW_DataBuffer", "RW_RegularBuffer", ""};
    const char* const* names = pssl ? (writable ? PSSL_WRITE : PSSL_READ) : (writable ? HLSL_WRITE : HLSL_READ);
    out.appendText(dimension < 8 ? names[dimension] : "");
    // A writable cube is already written as an array of its faces.
    if (type->isArrayTexture() && !writableCube)
        out.appendText(pssl ? "_Array" : "Array");
    out.appendText("<");
    appendTargetName(out, type->element, dialect, dialect == DIALECT_HLSL_VULKAN ? true : noHalfTypes);
    out.appendText(">");
}

void appendTargetName(SmallBuffer& out, const QsTType* type, uint32_t dialect, bool noHalfTypes)
{
    if (type == nullptr)
        return;
    switch (type->kind)
    {
    case QsTType::KIND_SCALAR:
        out.appendText(scalarTargetName(type->base, dialect, noHalfTypes));
        break;
    case QsTType::KIND_VECTOR:
        out.appendText(scalarTargetName(type->base, dialect, noHalfTypes));
        if (type->getVectorSize() > 1)
            appendUnsigned(out, type->getVectorSize());
        break;
    case QsTType::KIND_MATRIX:
        out.appendText(scalarTargetName(type->base, dialect, noHalfTypes));
        if (type->getColumns() <= 1)
        {
            if (type->getRows() > 1)
                appendUnsigned(out, type->getRows());
        }
        else if (type->getRows() <= 1)
        {
            appendUnsigned(out, type->getColumns());
        }
        else
        {
            appendUnsigned(out, type->getRows());
            out.appendText("x");
            appendUnsigned(out, type->getColumns());
        }
        break;
    case QsTType::KIND_STRUCT:
        out.appendText(type->structDef->name.c_str());
        break;
    case QsTType::KIND_ARRAY:
        appendTargetName(out, type->element, dialect, noHalfTypes);
        out.appendText("[");
        appendUnsigned(out, type->getArraySize());
        out.appendText("]");
        break;
    case QsTType::KIND_REFERENCE:
        appendTargetName(out, type->element, dialect, noHalfTypes);
        out.appendText("&");
        break;
    case QsTType::KIND_POINTER:
        appendTargetName(out, type->element, dialect, noHalfTypes);
        out.appendText("*");
        break;
    case QsTType::KIND_TEXTURE:
        appendTexture(out, type, dialect, noHalfTypes);
        break;
    case QsTType::KIND_SAMPLER:
        if (dialect == DIALECT_METAL)
            out.appendText("sampler");
        else
            out.appendText(type->isComparisonSampler() ? "SamplerComparisonState" : "SamplerState");
        break;
    default:
        break;
    }
}
}

const char* getBaseKindName(uint32_t base)
{
    return base < QsTType::BASE_COUNT ? qst_type_detail::BASE_NAMES[base] : "unknown type";
}

SmallBuffer qualifierText(uint32_t qualifiers, bool trimTrailingBlank)
{
    SmallBuffer text;
    for (uint32_t bit = 0; bit < 13; ++bit)
    {
        if ((qualifiers & (1u << bit)) != 0)
        {
            text.appendText(qst_type_detail::QUALIFIER_NAMES[bit]);
            text.appendText(" ");
        }
    }
    uint32_t direction = (qualifiers & QUALIFIER_DIRECTION_MASK) >> 13;
    if (direction != 0)
    {
        text.appendText(qst_type_detail::DIRECTION_NAMES[direction]);
        text.appendText(" ");
    }
    if (trimTrailingBlank && text.length() > 0)
    {
        uint32_t length = text.length() - 1;
        text.data()[length] = '\0';
        text.setSize(length + 1);
    }
    return text;
}

SmallBuffer typeText(uint32_t qualifiers, const QsTType* type)
{
    SmallBuffer text = qualifierText(qualifiers, false);
    qst_type_detail::appendName(text, type);
    return text;
}

SmallBuffer QsTType::getName(const QsTType* type)
{
    SmallBuffer text;
    qst_type_detail::appendName(text, type);
    return text;
}

SmallBuffer QsTType::getTypeCode(const QsTType* type)
{
    SmallBuffer text;
    qst_type_detail::appendCode(text, type);
    return text;
}

SmallBuffer QsTType::getTargetName(const QsTType* type, uint32_t dialect, bool noHalfTypes)
{
    SmallBuffer text;
    qst_type_detail::appendTargetName(text, type, dialect, noHalfTypes);
    return text;
}

SmallBuffer QsTType::getTargetDeclaration(const QsTType* type, const char* name, uint32_t dialect)
{
    SmallBuffer text;
    if (type == nullptr || type->kind > KIND_SAMPLER)
        return text;
    if (type->kind == KIND_ARRAY)
    {
        qst_type_detail::appendTargetName(text, type->element, dialect, false);
        text.appendText(" ");
        text.appendText(name);
        text.appendText("[");
        qst_type_detail::appendUnsigned(text, type->getArraySize());
        text.appendText("]");
        return text;
    }
    const QsTType* declared = type->kind == KIND_REFERENCE ? type->element : type;
    qst_type_detail::appendTargetName(text, declared, dialect, false);
    text.appendText(" ");
    text.appendText(name);
    return text;
}

uint32_t QsTType::getComponentCount(const QsTType* type)
{
    if (type == nullptr)
        return 1;
    switch (type->kind)
    {
    case KIND_VECTOR:
        return type->getVectorSize();
    case KIND_MATRIX:
        return type->getRows() * type->getColumns();
    case KIND_STRUCT:
    {
        uint32_t count = 0;
        for (const QsTStructMember& member : type->structDef->members)
            count += getComponentCount(member.type);
        return count;
    }
    case KIND_ARRAY:
        return getComponentCount(type->element) * type->getArraySize();
    default:
        return 1;
    }
}

uint32_t QsTType::getRowCount(const QsTType* type)
{
    if (type == nullptr)
        return 1;
    switch (type->kind)
    {
    case KIND_MATRIX:
        return type->getRows();
    case KIND_STRUCT:
    {
        uint32_t count = 0;
        for (const QsTStructMember& member : type->structDef->members)
            count += getRowCount(member.type);
        return count;
    }
    case KIND_ARRAY:
        return getRowCount(type->element) * type->getArraySize();
    default:
        return 1;
    }
}

bool QsTType::isGeneric(const QsTType* type)
{
    while (type != nullptr)
    {
        switch (type->kind)
        {
        case KIND_SCALAR:
            return type->isGenericScalar();
        case KIND_STRUCT:
            return type->structDef->isGeneric != 0;
        case KIND_ARRAY:
        case KIND_REFERENCE:
        case KIND_POINTER:
        case KIND_TEXTURE:
            type = type->element;
            break;
        default:
            return false;
        }
    }
    return false;
}

bool QsTType::matchGeneric(const QsTType* parameter, const QsTType* argument, const QsTType*& binding)
{
    if (parameter == nullptr || argument == nullptr || !parameter->isGenericScalar())
        return false;
    uint32_t wanted = parameter->base;
    if (argument->isGenericScalar())
        return wanted == BASE_ANY_TYPE || argument->base == wanted;
    if (wanted != BASE_ANY_TYPE)
    {
        if (argument->kind != KIND_SCALAR && argument->kind != KIND_VECTOR)
            return false;
        uint32_t base = argument->base;
        bool accepted = false;
        if (wanted == BASE_ANY_FLOAT_N)
            accepted = base == BASE_FLOAT || base == BASE_HALF;
        else if (wanted == BASE_ANY_INT_N)
            accepted = base == BASE_INT || base == BASE_INT16;
        else
            accepted = base == BASE_UINT || base == BASE_UINT16;
        if (!accepted)
            return false;
    }
    if (binding == nullptr)
        binding = argument;
    return true;
}

bool QsTType::isAssignableResource(const QsTType* target, const QsTType* source)
{
    if (target == source)
        return true;
    if (target == nullptr || source == nullptr)
        return false;
    if (target->kind == KIND_POINTER && target->element != nullptr && target->element->kind == KIND_STRUCT &&
        source->kind == KIND_REFERENCE && source->element != nullptr && source->element->kind == KIND_TEXTURE &&
        source->element->getDimension() == TEXTURE_STRUCTURED_BUFFER)
        return true;
    if (target->kind != KIND_TEXTURE || source->kind != KIND_TEXTURE)
        return false;
    if (target->isArrayTexture() != source->isArrayTexture())
        return false;
    bool targetWriteOnly = target->isWritable() && !target->isReadable();
    bool sourceReadWrite = source->isWritable() && source->isReadable();
    if (target->depthKind == source->depthKind && targetWriteOnly && sourceReadWrite)
        return true;
    return target->isReadable() == source->isReadable() && target->isWritable() == source->isWritable() &&
           target->depthKind != DEPTH_KIND_SHADOW && source->depthKind != DEPTH_KIND_SHADOW;
}
