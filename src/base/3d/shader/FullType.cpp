#include "base/3d/shader/FullType.h"

#include <cstring>

#include "base/3d/shader/QislCompiler.h"
#include "base/3d/shader/QsTType.h"

namespace full_type_detail
{
TextureAccess accessOf(const QsTType* type)
{
    TextureAccess access;
    access.read = type->isReadable() ? 1 : 0;
    access.write = type->isWritable() ? 1 : 0;
    access.array = type->isArrayTexture() ? 1 : 0;
    access.depthKind = uint8_t(type->depthKind);
    return access;
}
}

void FullType::setTemplateElement(const FullType& element)
{
    if (compiler == nullptr || type == nullptr || type->kind != QsTType::KIND_TEXTURE)
        return;
    type = compiler->getTextureType(type->getDimension(), full_type_detail::accessOf(type), element.type);
    mangledName = nullptr;
}

bool FullType::applyAccessQualifier(const char* text)
{
    if (compiler == nullptr || type == nullptr || type->kind != QsTType::KIND_TEXTURE || text == nullptr)
        return false;
    TextureAccess access = full_type_detail::accessOf(type);
    if (std::strcmp(text, "none") == 0)
    {
        access.read = 0;
        access.write = 0;
    }
    else if (std::strcmp(text, "read") == 0)
    {
        access.read = 1;
        access.write = 0;
    }
    else if (std::strcmp(text, "write") == 0)
    {
        access.read = 0;
        access.write = 1;
    }
    else if (std::strcmp(text, "readwrite") == 0)
    {
        access.read = 1;
        access.write = 1;
    }
    else
    {
        return false;
    }
    uint32_t dimension = type->getDimension();
    if (access.array != 0 && (dimension == QsTType::TEXTURE_3D || dimension > QsTType::TEXTURE_CUBE))
        return false;
    bool twoDimensional = dimension == QsTType::TEXTURE_2D || dimension == QsTType::TEXTURE_2D_MS;
    if (access.depthKind != QsTType::DEPTH_KIND_COLOUR && !twoDimensional)
        return false;
    // Depth and shadow textures, multisampled textures and the frame buffer are never written.
    if (access.write != 0 && (access.depthKind != QsTType::DEPTH_KIND_COLOUR ||
                              dimension == QsTType::TEXTURE_2D_MS || dimension == QsTType::TEXTURE_FRAME_BUFFER))
        return false;
    type = compiler->getTextureType(dimension, access, type->element);
    mangledName = nullptr;
    return true;
}

uint32_t basicTypeOf(const FullType& type)
{
    if (type.type == nullptr || !type.type->isNumeric())
        return BASIC_TYPE_NONE;
    return type.type->base;
}

bool isVoidType(const FullType& type)
{
    return type.type != nullptr && type.type->kind == QsTType::KIND_SCALAR && type.type->base == QsTType::BASE_VOID;
}

uint32_t arraySizeOf(const FullType& type)
{
    if (type.type == nullptr || type.type->kind != QsTType::KIND_ARRAY)
        return 0;
    return type.type->getArraySize();
}

bool isStructType(const FullType& type)
{
    return type.type != nullptr && type.type->kind == QsTType::KIND_STRUCT;
}

bool isTextureType(const FullType& type)
{
    return type.type != nullptr && type.type->kind == QsTType::KIND_TEXTURE;
}
