#include "engine/app/ReflectionAndScriptBinding/TextureEntity.h"

#include "base/misc/Resource.h"

TextureEntity::TextureEntity(const char* name, Resource* texture) : Entity(name, true), mTexture(texture)
{
    addTypeBits(EntityType::TextureEntity);
}

TextureEntity::~TextureEntity()
{
    if (mTexture != nullptr)
        mTexture->release();
}
