#include "base/3d/renderer/Texture.h"

#include <mutex>

#include "base/3d/renderer/NativeTextureFilename.h"
#include "base/io/FileManager.h"
#include "base/misc/CriticalSection.h"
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

Texture::~Texture() = default;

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
    Resource::unload();
    setStreamingState(STATE_IDLE);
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
}

bool SingleColorTexture::beginLoad(bool)
{
    mPrepared = true;
    return true;
}

bool SingleColorTexture::stream(IRenderDevice*, IAudioDevice*, LuauScriptSystem*)
{
    mPrepared = true;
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
