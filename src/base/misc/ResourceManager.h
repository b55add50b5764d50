#pragma once
// The single cache of resources. Asked for a name, a type id and an optional descriptor it returns
// the cached resource or creates one through the loader registered for the type id, loads it at once
// or queues it, and registers it under its names. One process-wide instance, gResourceManager,
// exists before the program's main code runs.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/misc/CriticalSection.h"

class Resource;
class ResourceDesc;
class ResourceLoader;

// Cache key: ordered by type id (as unsigned), then name (byte-wise), then, only when both keys have
// one, by descriptor; a key without a descriptor equals any key of the same type id and name.
struct ResourceKey
{
    std::string name;
    int32_t typeId = 0;
    const ResourceDesc* desc = nullptr;

    bool operator<(const ResourceKey& other) const;
};

class ResourceManager
{
public:
    ResourceManager() = default;
    ResourceManager(const ResourceManager&) = delete;
    ResourceManager& operator=(const ResourceManager&) = delete;
    // Deletes the loaders and drops the references of the kept resources.
    ~ResourceManager();

    // The lock that guards the cache; loadResource and registerResourceName expect it held.
    CriticalSection& getLock() { return mLock; }

    // Takes ownership. The first loader of a type id wins; a later one is deleted.
    void registerLoader(ResourceLoader* loader);
    // The loader of the type id; null when none is registered.
    ResourceLoader* getLoader(int32_t typeId);
    // With the lock held (left around creation and the first load): the resource with one reference
    // for the caller, or null. mode 1 loads at once, mode 2 queues. Names under the program folder
    // are cached relative to it.
    Resource* loadResource(const char* name, int32_t typeId, const ResourceDesc* desc, int32_t mode,
                           bool allowCreate, bool reportErrors, bool* created);
    // With the lock held: registers resource under name (null or empty registers it without one).
    void registerResourceName(const char* name, const ResourceDesc* desc, Resource* resource);
    // Called when a resource's count dropped to 0; deletes it unless it was referenced again. Only
    // registered resources are deleted here: every resource the manager hands out is registered.
    void releaseResource(Resource* resource);
    // Appends every registered resource in address order.
    void getAllResources(std::vector<Resource*>& out);
    // Reloads the resources (other than scripts) whose own name matches the wildcard pattern
    // (case-insensitive, '*' for any run); returns how many reloads succeeded. Main thread only.
    uint32_t reloadResources(const char* pattern);
    // Holds a reference of resource until the manager goes.
    void keepResource(Resource* resource);

    // Case-insensitive match where '*' stands for any run of characters; segments are matched
    // leftmost without backtracking.
    static bool matchesWildcard(const char* name, const char* pattern);

private:
    using Cache = std::map<ResourceKey, Resource*>;
    struct Names
    {
        std::vector<Cache::iterator> entries;
        // The clone shared by the keys of this resource.
        ResourceDesc* desc = nullptr;
        // Times the resource was handed out again after its count had reached 0. Each such drop to 0
        // still has its releaseResource call on the way; only the last one due deletes.
        int32_t revivals = 0;
    };

    Resource* acquireResource(Resource* resource, int32_t mode, bool reportErrors);
    // Takes a reference of a cached resource; a count that was 0 is a revival.
    void addCacheReference(Resource* resource);

    Cache mCache;
    std::map<Resource*, Names> mNamesByResource;
    std::vector<Resource*> mKeptResources;
    std::map<int32_t, ResourceLoader*> mLoaders;
    CriticalSection mLock;
};

extern ResourceManager gResourceManager;
