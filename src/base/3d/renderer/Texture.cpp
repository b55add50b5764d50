#include "base/3d/renderer/Texture.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/2d/PixelFormat.h"
#include "base/3d/renderer/NativeTextureFilename.h"
#include "base/3d/vulkan/IArrayOfTextures.h"
#include "base/3d/vulkan/IRenderDevice.h"
#include "base/3d/vulkan/ITextureObject.h"
#include "base/io/FileManager.h"
#include "base/misc/CriticalSection.h"
#include "base/misc/EngineServices.h"
#include "base/misc/Log.h"
#include "base/misc/ResourceManager.h"

bool TextureDesc::lessThan(const ResourceDesc& other) const
{
    const TextureDesc& o = static_cast<const TextureDesc&>(other);
    if (srgb != o.srgb)
        return srgb < o.srgb;
    return textureType < o.textureType;
}

Texture::Texture(const char* name, int32_t typeId, const TextureDesc* desc) : Resource(name, typeId)
{
    if (desc != nullptr)
    {
        mSrgb = desc->srgb;
        mTextureType = desc->textureType;
    }
}

Texture::~Texture()
{
    releaseTextureObject();
}

bool Texture::beginLoad(bool)
{
    if (mPrepared || getStreamingState() != STATE_IDLE)
        return mPrepared;
    if (!FileManager::getInstance().fileExists(mName.c_str()))
    {
        Log::getInstance().printError("Error: Failed to load texture '%s'.\n", mName.c_str());
        setStreamingState(STATE_FAILED);
        return false;
    }
    mPrepared = true;
    return true;
}

bool Texture::stream(IRenderDevice*, IAudioDevice*, LuauScriptSystem*)
{
    int32_t state = getStreamingState();
    if (state == STATE_LOADED || state == STATE_FAILED)
        return state == STATE_LOADED;
    if (!mPrepared && !beginLoad(true))
        return false;
    setStreamingState(STATE_LOADED);
    return true;
}

void Texture::unload()
{
    releaseTextureObject();
    Resource::unload();
    setStreamingState(STATE_IDLE);
}

uint32_t Texture::getShaderResourceKind(ITextureObject* object)
{
    switch (object->getType())
    {
    case TEXTURE_2D:
    {
        const uint32_t flags = getPixelFormatInfo(static_cast<PixelFormat>(object->getFormat())).flags;
        return (flags & (PFF_INT16 | PFF_INT32)) != 0 ? BINDLESS_TEXTURE_2D_UINT : BINDLESS_TEXTURE_2D;
    }
    case TEXTURE_3D:
        return BINDLESS_TEXTURE_3D;
    case TEXTURE_CUBE:
        return BINDLESS_TEXTURE_CUBE;
    case TEXTURE_2D_ARRAY:
        return BINDLESS_TEXTURE_2D_ARRAY;
    default:
        return BINDLESS_NONE;
    }
}

void Texture::registerTextureObject(ICommandBuffer* commandBuffer, ITextureObject* object)
{
    IArrayOfTextures* table = EngineServices::getInstance().textureTable;
    if (table == nullptr || object == nullptr)
        return;
    mBindlessTable = getShaderResourceKind(object);
    if (mBindlessTable == BINDLESS_NONE)
        return;
    const uint32_t slot = table->allocateSlot(mBindlessTable);
    if (slot == IArrayOfTextures::NO_SLOT)
        return;
    table->setTexture(commandBuffer, mBindlessTable, slot, object);
    mBindlessIndex = static_cast<int32_t>(slot);
}

void Texture::installTextureObject(ICommandBuffer* commandBuffer, ITextureObject* object, bool alpha)
{
    releaseTextureObject();
    mTextureObject = object;
    mFlags = uint8_t(alpha ? (mFlags | FLAG_ALPHA) : (mFlags & ~FLAG_ALPHA));
    if (object != nullptr)
    {
        mTextureType = object->getType() <= TYPE_BUFFER ? object->getType() : TYPE_2D;
        mFormatCode = object->getFormat();
        registerTextureObject(commandBuffer, object);
    }
    mPrepared = true;
    setStreamingState(STATE_LOADED);
}

void Texture::releaseTextureObject()
{
    if (mTextureObject == nullptr)
        return;
    EngineServices& services = EngineServices::getInstance();
    if (services.textureTable != nullptr && mBindlessIndex >= 0 && mBindlessTable != BINDLESS_NONE)
    {
        ICommandBuffer* commandBuffer =
            services.renderDevice != nullptr ? services.renderDevice->getMainCommandBuffer() : nullptr;
        services.textureTable->freeSlot(commandBuffer, mBindlessTable, static_cast<uint32_t>(mBindlessIndex));
    }
    mBindlessTable = BINDLESS_NONE;
    mBindlessIndex = -1;
    delete mTextureObject;
    mTextureObject = nullptr;
}

const char* Texture::getTypeName(uint32_t type)
{
    static const char* const NAMES[] = {"2d", "3d", "cube", "2darray", "buffer"};
    return type < 5 ? NAMES[type] : "invalid";
}

void Texture::registerLoader()
{
    static std::once_flag once;
    std::call_once(once, [] {
        gResourceManager.registerLoader(new TextureResourceLoader());
    });
}

bool TextureResourceLoader::getAlternativeName(const char* name, const ResourceDesc*, std::string& out)
{
    return findNativeTextureFilename(name, out);
}

SingleColorTexture::SingleColorTexture(const char* name, const float colour[4], uint32_t id, uint32_t textureType)
    : Texture(name, TYPE_TEXTURE, nullptr), mColour{colour[0], colour[1], colour[2], colour[3]}, mId(id)
{
    mFlags |= FLAG_SINGLE_COLOR;
    mKind = KIND_SINGLE_COLOR;
    mTextureType = textureType;
    mFormatCode = PF_BYTE_RGBA32;
}

bool SingleColorTexture::beginLoad(bool)
{
    mPrepared = true;
    return true;
}

bool SingleColorTexture::stream(IRenderDevice* renderDevice, IAudioDevice*, LuauScriptSystem*)
{
    if (!mPrepared || getStreamingState() != STATE_IDLE)
        return getStreamingState() == STATE_LOADED;
    // Without a render device (tools, headless runs) the texture is a record only.
    if (renderDevice != nullptr)
    {
        const uint32_t texelCount = getFaceCount() * 16;
        std::vector<uint8_t> texels;
        if (mFormatCode == PF_FLOAT_RGBA128)
        {
            texels.resize(size_t(texelCount) * sizeof(mColour));
            for (uint32_t i = 0; i < texelCount; ++i)
                std::memcpy(texels.data() + size_t(i) * sizeof(mColour), mColour, sizeof(mColour));
        }
        else
        {
            // The creators keep the channels within 0 to 1; the clamp only keeps the conversion defined.
            uint8_t bytes[4];
            for (int c = 0; c < 4; ++c)
                bytes[c] = static_cast<uint8_t>(std::clamp(mColour[c] * 255.0f, 0.0f, 255.0f));
            texels.resize(size_t(texelCount) * 4);
            for (uint32_t i = 0; i < texelCount; ++i)
                std::memcpy(texels.data() + size_t(i) * 4, bytes, 4);
        }
        TextureObjectDesc desc;
        desc.initialData = texels.data();
        desc.numMipmaps = 0;
        desc.reserved0 = 0xFFFFFFFFu;
        desc.width = getWidth();
        desc.height = getHeight();
        desc.depth = 1;
        desc.arraySize = 1;
        desc.type = mTextureType <= TYPE_BUFFER ? mTextureType : TYPE_2D;
        desc.format = mFormatCode;
        desc.sRGB = false;
        desc.flags = resolveUsageFlags(1);
        desc.samples = 1;
        desc.clearColour[0] = desc.clearColour[1] = desc.clearColour[2] = 0.0f;
        desc.clearColour[3] = 1.0f;
        desc.clearDepth = 0.0f;
        desc.name = "SingleColorTexture";
        ICommandBuffer* commandBuffer = renderDevice->getMainCommandBuffer();
        releaseTextureObject();
        mTextureObject = renderDevice->createTexture(commandBuffer, desc);
        registerTextureObject(commandBuffer, mTextureObject);
    }
    setStreamingState(STATE_LOADED);
    return true;
}

Texture* loadTextureResource(const char* fileName, bool srgb, int32_t streamingMode)
{
    if (fileName == nullptr || fileName[0] == '\0')
        return nullptr;
    Texture::registerLoader();
    TextureDesc desc;
    desc.srgb = srgb ? 1 : 0;
    ScopedLock lock(gResourceManager.getLock());
    Resource* resource =
        gResourceManager.loadResource(fileName, Resource::TYPE_TEXTURE, &desc, streamingMode, true, true, nullptr);
    return static_cast<Texture*>(resource);
}

Texture* loadTextureResourcePlain(const char* fileName)
{
    // Mode 1 loads synchronously.
    return loadTextureResource(fileName, true, 1);
}

Texture* createOwnedTextureResource(const char* name, uint32_t textureType)
{
    TextureDesc desc;
    desc.srgb = 0;
    desc.textureType = textureType;
    auto* texture = new Texture(name, Resource::TYPE_TEXTURE, &desc);
    texture->addRef();
    ScopedLock lock(gResourceManager.getLock());
    gResourceManager.registerResourceName(nullptr, &desc, texture);
    return texture;
}
