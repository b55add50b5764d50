#include "engine/app/EngineResourceLoaders.h"

#include <cstring>
#include <strings.h>

#include "base/3d/renderer/Texture.h"
#include "base/3d/vulkan/IESProfile.h"
#include "base/3d/animation/FacialActionUnitResource.h"
#include "base/3d/animation/FacialExpressionResource.h"
#include "base/audio/AudioUtil.h"
#include "base/audio/IAudioDevice.h"
#include "base/audio/LoopSynthesisResource.h"
#include "base/audio/SampleChunk.h"
#include "base/3d/densitymap/DensityMap.h"
#include "base/io/FileManager.h"
#include "base/misc/EngineServices.h"
#include "base/misc/ResourceManager.h"
#include "base/scripting/lua/Script.h"

namespace engine_resource_loaders_detail
{
bool endsWithNoCase(const char* text, size_t length, const char* suffix)
{
    size_t suffixLength = std::strlen(suffix);
    return length >= suffixLength && strcasecmp(text + length - suffixLength, suffix) == 0;
}
} // namespace engine_resource_loaders_detail

bool DensityMapResourceLoader::getAlternativeName(const char* name, const ResourceDesc*, std::string& out)
{
    using engine_resource_loaders_detail::endsWithNoCase;
    size_t length = std::strlen(name);
    if (endsWithNoCase(name, length, ".qrle") || endsWithNoCase(name, length, ".qdm"))
        return false;
    const char* dot = std::strrchr(name, '.');
    if (dot == nullptr)
        return false;
    std::string stem(name, dot - name);
    FileManager& files = FileManager::getInstance();
    for (const char* extension : {".qdm", ".qrle"})
    {
        std::string candidate = stem + extension;
        if (files.fileExists(candidate.c_str()))
        {
            out = candidate;
            return true;
        }
    }
    return false;
}

Resource* DensityMapResourceLoader::create(const char* name, const ResourceDesc* desc)
{
    return new DensityMap(name, mTypeId, static_cast<const DensityMapDesc*>(desc));
}

bool SampleChunkResourceLoader::getAlternativeName(const char* name, const ResourceDesc*, std::string& out)
{
    IAudioDevice* device = EngineServices::getInstance().audioDevice;
    if (device == nullptr)
        return false;
    const AudioFileFormatEntry* entry = nullptr;
    return AudioUtil::findAudioFileLoader(name, device->getSupportedFileFormats(), entry, out);
}

Resource* SampleChunkResourceLoader::create(const char* name, const ResourceDesc*)
{
    return new SampleChunk(name, mTypeId);
}

void registerEngineResourceLoaders(ResourceManager& manager)
{
    manager.registerLoader(new TextureResourceLoader());
    manager.registerLoader(new SampleChunkResourceLoader(Resource::TYPE_SAMPLE_CHUNK));
    manager.registerLoader(new GenericResourceLoader<LoopSynthesisResource>(Resource::TYPE_LOOP_SYNTHESIS));
    manager.registerLoader(new GenericResourceDescLoader<Script, Script::ScriptDesc>(Resource::TYPE_SCRIPT));
    manager.registerLoader(new DensityMapResourceLoader(Resource::TYPE_DENSITY_MAP));
    manager.registerLoader(new GenericResourceLoader<IESProfile>(Resource::TYPE_IES_PROFILE));
    manager.registerLoader(new GenericResourceLoader<FacialActionUnitResource>(Resource::TYPE_FACIAL_ACTION_UNIT));
    manager.registerLoader(new GenericResourceLoader<FacialExpressionResource>(Resource::TYPE_FACIAL_EXPRESSION));
}
