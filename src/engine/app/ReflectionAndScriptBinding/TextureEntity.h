#pragma once
// Gives a texture an entity id, so that scripts can hand it to overlays, materials and the other
// functions that take a texture by id. The entity holds one reference to the texture resource, so
// the texture lives at least as long as the entity.
#include "base/misc/Entity.h"

class Resource;

class TextureEntity : public Entity
{
public:
    // Registered under the name; takes over one reference the caller holds on texture (may be null).
    TextureEntity(const char* name, Resource* texture);
    ~TextureEntity() override;

    Resource* getTexture() const { return mTexture; }

private:
    Resource* mTexture;
};
