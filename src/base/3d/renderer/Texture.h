#pragma once
// Textures as resources (type id 2): what materials read of a texture (name, flags, format code,
// texture type, bindless slot, streaming state) and the loading through the ResourceManager. The
// GPU object is created by the renderer when a device exists; without one a texture loads as a
// record only. SingleColorTexture is a texture without a file, generated for missing maps.
#include <cstdint>
#include <string>

#include "base/misc/Resource.h"

class ICommandBuffer;
class ITextureObject;

// How a texture is loaded. Part of the cache key: the same file with another colour space or type
// is another texture.
class TextureDesc : public ResourceDesc
{
public:
    ResourceDesc* clone() const override { return new TextureDesc(*this); }
    bool lessThan(const ResourceDesc& other) const override;

    uint8_t srgb = 1;
    // Texture type index (see Texture::TYPE_*).
    uint32_t textureType = 0;
};

class Texture : public Resource
{
public:
    // Flag byte: the low three bits are the alpha kind.
    static constexpr uint8_t FLAG_ALPHA = 0x4;
    static constexpr uint8_t FLAG_SINGLE_COLOR = 0x20;
    // Texture type indices.
    static constexpr uint32_t TYPE_2D = 0;
    static constexpr uint32_t TYPE_3D = 1;
    static constexpr uint32_t TYPE_CUBE = 2;
    static constexpr uint32_t TYPE_2D_ARRAY = 3;
    static constexpr uint32_t TYPE_BUFFER = 4;
    static constexpr uint32_t TYPE_INVALID = 5;
    // Format code of a two-channel normal map.
    static constexpr uint32_t FORMAT_NORMAL_TWO_CHANNEL = 15;
    static constexpr uint32_t BINDLESS_NONE = 5;

    Texture(const char* name, int32_t typeId, const TextureDesc* desc);
    ~Texture() override;

    // A file texture is prepared when its file exists; a missing file fails the load.
    bool beginLoad(bool synchronous) override;
    bool stream(IRenderDevice* renderDevice, IAudioDevice* audioDevice, LuauScriptSystem* scriptSystem) override;
    void unload() override;

    // "2d", "3d", "cube", "2darray", "buffer", else "invalid".
    static const char* getTypeName(uint32_t type);
    // Registers the texture loader with the resource manager once.
    static void registerLoader();

    uint8_t getFlags() const { return mFlags; }
    bool hasAlpha() const { return (mFlags & FLAG_ALPHA) != 0; }
    uint32_t getTextureType() const { return mTextureType; }
    uint32_t getFormatCode() const { return mFormatCode; }
    bool isSrgb() const { return mSrgb != 0; }
    ITextureObject* getTextureObject() const { return mTextureObject; }

    // Enters the texture's GPU object in the engine's texture table when there is one: stores the
    // object's shader resource kind and, unless the kind is BINDLESS_NONE, gets a table slot and
    // writes the object into it.
    void registerTextureObject(ICommandBuffer* commandBuffer, ITextureObject* object);
    // Frees the texture's table slot and destroys its GPU object.
    void releaseTextureObject();
    // Makes object (owned from now on, may be null) the texture's GPU object in place of the one it
    // had, takes its type and format, enters it in the texture table and counts as loaded. For
    // textures that their owner fills (terrain maps and arrays).
    void installTextureObject(ICommandBuffer* commandBuffer, ITextureObject* object, bool alpha);
    // The table the texture's kind of object belongs to: 0 2D (1 with a 16- or 32-bit integer
    // format), 2 3D, 3 cube, 4 2D array, BINDLESS_NONE for every other type.
    static uint32_t getShaderResourceKind(ITextureObject* object);

    uint8_t mFlags = 0;
    uint32_t mFormatCode = 0;
    uint32_t mTextureType = TYPE_2D;
    uint32_t mBindlessTable = BINDLESS_NONE;
    int32_t mBindlessIndex = -1;
    uint8_t mSrgb = 1;
    // Kind code of the texture source (5 for generated single-colour textures).
    uint32_t mKind = 0;

protected:
    ITextureObject* mTextureObject = nullptr;
};

// The loader of type id 2: a texture requested under its source image name ("grass.png") is served
// by the native texture file of that name ("grass.dds") when it exists.
class TextureResourceLoader : public GenericResourceDescLoader<Texture, TextureDesc>
{
public:
    TextureResourceLoader() : GenericResourceDescLoader<Texture, TextureDesc>(Resource::TYPE_TEXTURE) {}
    bool getAlternativeName(const char* name, const ResourceDesc* desc, std::string& out) override;
};

// A texture of one colour without a file: streaming creates a 4 x 4 GPU texture of it (a 16 x 1 row
// for buffer textures, six faces for a cube) in its pixel format, PF_BYTE_RGBA32 unless the creator
// chose PF_FLOAT_RGBA128.
class SingleColorTexture : public Texture
{
public:
    static constexpr uint32_t KIND_SINGLE_COLOR = 5;

    // colour: four floats in 0..1 (already limited by the caller).
    SingleColorTexture(const char* name, const float colour[4], uint32_t id, uint32_t textureType);

    bool beginLoad(bool synchronous) override;
    bool stream(IRenderDevice* renderDevice, IAudioDevice* audioDevice, LuauScriptSystem* scriptSystem) override;

    // Texel size: 4 x 4, 16 x 1 for buffer textures.
    uint32_t getWidth() const { return mTextureType == TYPE_BUFFER ? 16u : 4u; }
    uint32_t getHeight() const { return mTextureType == TYPE_BUFFER ? 1u : 4u; }
    // Faces the GPU texture has: six for a cube, else one.
    uint32_t getFaceCount() const { return mTextureType == TYPE_CUBE ? 6u : 1u; }

    float mColour[4];
    uint32_t mId;
};

// Loads or finds the texture of a file through the resource manager (under its lock); one new
// reference for the caller, null when it cannot be created or loaded.
Texture* loadTextureResource(const char* fileName, bool srgb, int32_t streamingMode);
// A texture resource without a file, registered with the resource manager without a name (under
// its lock), with one reference for the caller: its owner installs the GPU object.
Texture* createOwnedTextureResource(const char* name, uint32_t textureType);
// The same as an sRGB 2D texture loaded at once, for callers outside the material system (web
// image overlays and the like).
Texture* loadTextureResourcePlain(const char* fileName);
