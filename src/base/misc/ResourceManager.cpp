#include "base/misc/ResourceManager.h"

#include <cctype>
#include <cstring>

#include "base/misc/EngineServices.h"
#include "base/misc/Log.h"
#include "base/misc/Resource.h"
#include "base/misc/StreamingManager.h"

// Constructed before any other static object that may hold resources, so it is destroyed after them.
__attribute__((init_priority(110))) ResourceManager gResourceManager;

bool ResourceKey::operator<(const ResourceKey& other) const
{
    if (typeId != other.typeId)
        return static_cast<uint32_t>(typeId) < static_cast<uint32_t>(other.typeId);
    int order = name.compare(other.name);
    if (order != 0)
        return order < 0;
    if (desc != nullptr && other.desc != nullptr)
        return desc->lessThan(*other.desc);
    return false;
}

namespace resource_manager_detail
{
bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Case-insensitive search of needle (length n) in text from position 'from'.
const char* findNoCase(const char* text, const char* needle, size_t n)
{
    if (n == 0)
        return text;
    for (const char* p = text; *p != '\0'; ++p)
    {
        size_t i = 0;
        while (i < n && p[i] != '\0' &&
               std::tolower(static_cast<unsigned char>(p[i])) == std::tolower(static_cast<unsigned char>(needle[i])))
            ++i;
        if (i == n)
            return p;
    }
    return nullptr;
}
}

ResourceManager::~ResourceManager()
{
    for (auto& entry : mLoaders)
        delete entry.second;
    mLoaders.clear();
    std::vector<Resource*> kept;
    {
        ScopedLock lock(mLock);
        kept.swap(mKeptResources);
    }
    for (Resource* resource : kept)
        resource->release();
}

void ResourceManager::registerLoader(ResourceLoader* loader)
{
    if (loader == nullptr)
        return;
    ScopedLock lock(mLock);
    if (!mLoaders.emplace(loader->getTypeId(), loader).second)
        delete loader;
}

ResourceLoader* ResourceManager::getLoader(int32_t typeId)
{
    ScopedLock lock(mLock);
    auto found = mLoaders.find(typeId);
    return found != mLoaders.end() ? found->second : nullptr;
}

Resource* ResourceManager::acquireResource(Resource* resource, int32_t mode, bool reportErrors)
{
    if (mode != Streamable::MODE_SYNCHRONOUS)
    {
        addCacheReference(resource);
        return resource;
    }
    if (resource->isPrepared() || resource->getStreamingState() != Streamable::STATE_IDLE || resource->beginLoad(true))
    {
        StreamingManager& streaming = StreamingManager::getInstance();
        if (resource->getStreamingMode() == Streamable::MODE_QUEUED)
            streaming.removeStreamable(resource, Streamable::MODE_QUEUED);
        streaming.addStreamable(resource, Streamable::MODE_SYNCHRONOUS);
        if (resource->getStreamingState() == Streamable::STATE_LOADED)
        {
            addCacheReference(resource);
            return resource;
        }
    }
    if (reportErrors)
        Log::getInstance().printError("Error: Can't load resource '%s'.\n", resource->getName().c_str());
    return nullptr;
}

Resource* ResourceManager::loadResource(const char* name, int32_t typeId, const ResourceDesc* desc, int32_t mode,
                                        bool allowCreate, bool reportErrors, bool* created)
{
    if (created != nullptr)
        *created = false;
    if (name == nullptr)
        name = "";
    const std::string& programFolder = EngineServices::getInstance().programFolderPath;
    if (!programFolder.empty() && std::strncmp(name, programFolder.c_str(), programFolder.size()) == 0)
        name += programFolder.size();

    auto loaderIt = mLoaders.find(typeId);
    if (loaderIt == mLoaders.end())
    {
        Log::getInstance().printError("Error: No loader found to load resource '%s'.\n", name);
        return nullptr;
    }
    ResourceLoader* loader = loaderIt->second;

    ResourceKey k1{name, typeId, desc};
    std::string cleaned;
    if (loader->normalizeName(name, desc, cleaned))
    {
        if (!programFolder.empty() && resource_manager_detail::startsWith(cleaned, programFolder))
            cleaned.erase(0, programFolder.size());
        k1.name = cleaned;
    }
    ResourceKey k2{"", typeId, desc};

    auto found = mCache.find(k1);
    if (found != mCache.end())
        return acquireResource(found->second, mode, reportErrors);

    if (loader->getAlternativeName(k1.name.c_str(), desc, k2.name) && k2.name != k1.name)
    {
        auto alternative = mCache.find(k2);
        if (alternative != mCache.end())
        {
            Resource* resource = alternative->second;
            registerResourceName(k1.name.c_str(), desc, resource);
            return acquireResource(resource, mode, reportErrors);
        }
    }
    else
    {
        k2.name.clear();
    }

    if (!allowCreate)
        return nullptr;

    StreamingManager& streaming = StreamingManager::getInstance();
    mLock.leave();
    Resource* resource = loader->create(k1.name.c_str(), desc);
    if (resource != nullptr && resource->beginLoad(mode == Streamable::MODE_SYNCHRONOUS) &&
        streaming.addStreamable(resource, mode))
    {
        mLock.enter();
        // Another thread may have created the same resource meanwhile; its copy wins.
        auto again = mCache.find(k1);
        Resource* existing = again != mCache.end() ? again->second : nullptr;
        if (existing == nullptr && !k2.name.empty())
        {
            auto alternative = mCache.find(k2);
            if (alternative != mCache.end())
            {
                existing = alternative->second;
                registerResourceName(k1.name.c_str(), desc, existing);
            }
        }
        if (existing != nullptr)
        {
            Resource* acquired = acquireResource(existing, mode, reportErrors);
            streaming.removeStreamable(resource, mode);
            delete resource;
            return acquired;
        }
        if (created != nullptr)
            *created = true;
        resource->addRef();
        registerResourceName(k1.name.c_str(), desc, resource);
        if (!k2.name.empty())
            registerResourceName(k2.name.c_str(), desc, resource);
        return resource;
    }

    if (resource != nullptr)
    {
        streaming.removeStreamable(resource, mode);
        delete resource;
    }
    if (reportErrors)
        Log::getInstance().printError("Error: Can't load resource '%s'.\n", name);
    mLock.enter();
    return nullptr;
}

void ResourceManager::registerResourceName(const char* name, const ResourceDesc* desc, Resource* resource)
{
    Names& names = mNamesByResource[resource];
    if (name == nullptr || name[0] == '\0')
        return;
    if (names.entries.empty() && names.desc == nullptr && desc != nullptr)
        names.desc = desc->clone();
    ResourceKey key{name, resource->getTypeId(), names.desc};
    auto result = mCache.emplace(key, resource);
    // An equal key of another resource stays that resource's: listing it here would let this
    // resource's release erase it and leave the other resource's list pointing at a freed entry.
    if (result.first->second != resource)
        return;
    for (const Cache::iterator& entry : names.entries)
    {
        if (entry == result.first)
            return;
    }
    names.entries.push_back(result.first);
}

void ResourceManager::addCacheReference(Resource* resource)
{
    if (resource->addRefFromPrevious() > 0)
        return;
    auto it = mNamesByResource.find(resource);
    if (it != mNamesByResource.end())
        ++it->second.revivals;
}

void ResourceManager::releaseResource(Resource* resource)
{
    ScopedLock lock(mLock);
    // Every drop of the count to 0 arrives here once. A loadResource may hand the resource out again
    // before the call arrives (a revival); the releasing thread is then still on its way in and is
    // touching the object, so the resource is deleted only by the last call due: the one that finds
    // no revival left to account for and the count still at 0.
    auto it = mNamesByResource.find(resource);
    if (it == mNamesByResource.end())
        return;
    if (it->second.revivals > 0)
    {
        --it->second.revivals;
        return;
    }
    if (resource->getRefCount() >= 1)
        return;
    for (const Cache::iterator& entry : it->second.entries)
        mCache.erase(entry);
    delete it->second.desc;
    mNamesByResource.erase(it);
    delete resource;
}

void ResourceManager::getAllResources(std::vector<Resource*>& out)
{
    ScopedLock lock(mLock);
    for (const auto& entry : mNamesByResource)
        out.push_back(entry.first);
}

void ResourceManager::keepResource(Resource* resource)
{
    if (resource == nullptr)
        return;
    resource->addRef();
    ScopedLock lock(mLock);
    mKeptResources.push_back(resource);
}

uint32_t ResourceManager::reloadResources(const char* pattern)
{
    if (pattern == nullptr)
        pattern = "";
    // References keep the resources alive while they reload without the lock.
    std::vector<Resource*> resources;
    {
        ScopedLock lock(mLock);
        for (const auto& entry : mNamesByResource)
        {
            if (entry.first->getRefCount() < 1)
                continue;
            entry.first->addRef();
            resources.push_back(entry.first);
        }
    }
    uint32_t reloaded = 0;
    for (Resource* resource : resources)
    {
        const std::string& name = resource->getName();
        bool matches = pattern[0] == '\0' ? name.empty() : matchesWildcard(name.c_str(), pattern);
        if (matches && resource->getTypeId() != Resource::TYPE_SCRIPT && resource->reload())
            ++reloaded;
        resource->release();
    }
    return reloaded;
}

bool ResourceManager::matchesWildcard(const char* name, const char* pattern)
{
    const char* n = name;
    const char* p = pattern;
    const char* star = std::strchr(p, '*');
    size_t firstLength = star != nullptr ? static_cast<size_t>(star - p) : std::strlen(p);
    for (size_t i = 0; i < firstLength; ++i)
    {
        if (n[i] == '\0' ||
            std::tolower(static_cast<unsigned char>(n[i])) != std::tolower(static_cast<unsigned char>(p[i])))
            return false;
    }
    n += firstLength;
    p += firstLength;
    bool lastWasStar = false;
    while (*n != '\0' && *p != '\0')
    {
        while (*p == '*')
        {
            ++p;
            lastWasStar = true;
        }
        if (*p == '\0')
            break;
        const char* segmentEnd = std::strchr(p, '*');
        size_t length = segmentEnd != nullptr ? static_cast<size_t>(segmentEnd - p) : std::strlen(p);
        const char* hit = resource_manager_detail::findNoCase(n, p, length);
        if (hit == nullptr)
            return false;
        n = hit + length;
        p += length;
        lastWasStar = false;
    }
    while (*p == '*')
    {
        ++p;
        lastWasStar = true;
    }
    return *p == '\0' && (*n == '\0' || lastWasStar);
}
