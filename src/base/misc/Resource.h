#pragma once
// A loadable asset (script, density map, texture, sound sample chunk, loop-synthesis data, IES light
// profile, facial expression or action unit): reference counted, loaded step by step as a
// Streamable, with the name and type id it was created with. Resources are created, cached and
// released by the ResourceManager; the last release takes a resource out of the cache and deletes it.
#include <cstdint>
#include <string>

#include "base/misc/RefCounted.h"
#include "base/misc/Streamable.h"

// How a resource is to be built (texture and density-map settings, script options). The cache keys
// of one resource share a single clone of it.
class ResourceDesc
{
public:
    virtual ~ResourceDesc() = default;
    // A new descriptor owned by the caller.
    virtual ResourceDesc* clone() const = 0;
    // A strict ordering of descriptors of one kind.
    virtual bool lessThan(const ResourceDesc& other) const = 0;
};

class Resource : public RefCounted, public Streamable
{
public:
    // Type ids.
    static constexpr int32_t TYPE_SCRIPT = 0;
    static constexpr int32_t TYPE_DENSITY_MAP = 1;
    static constexpr int32_t TYPE_TEXTURE = 2;
    static constexpr int32_t TYPE_SAMPLE_CHUNK = 3;
    static constexpr int32_t TYPE_LOOP_SYNTHESIS = 4;
    static constexpr int32_t TYPE_IES_PROFILE = 5;
    static constexpr int32_t TYPE_FACIAL_EXPRESSION = 6;
    static constexpr int32_t TYPE_FACIAL_ACTION_UNIT = 7;

    // How long a reload may take before it is given up as failed.
    static constexpr uint32_t RELOAD_TIME_LIMIT_MS = 30000;

    // Replaces the ordinary reload of a resource.
    class CustomResourceReloader
    {
    public:
        virtual bool reload(Resource* resource) = 0;
        virtual ~CustomResourceReloader() = default;
    };
    // A reload that does nothing and succeeds.
    class EmptyResourceReloader : public CustomResourceReloader
    {
    public:
        bool reload(Resource*) override { return true; }
    };

    // Count 0, idle, not prepared, no reloader.
    Resource(const char* name, int32_t typeId);
    // Deletes the custom reloader; the Streamable part leaves the streaming manager.
    ~Resource() override;

    // Hands the resource to the ResourceManager, which deletes it unless someone took a new
    // reference meanwhile.
    void deleteThis() override;
    // Prepares loading, sets prepared and returns whether loading can go on. Returns at once with
    // the prepared value when already prepared or when the streaming state is not idle.
    virtual bool beginLoad(bool synchronous) = 0;
    // Frees the loaded data; the base clears prepared.
    virtual void unload() { mPrepared = false; }

    // Reloads in place on this thread, without the streaming manager and without touching the
    // cache. A load that has not finished within the time limit is failed (state 4) with an error.
    bool reload(uint32_t timeLimitMilliseconds = RELOAD_TIME_LIMIT_MS);

    const std::string& getName() const { return mName; }
    int32_t getTypeId() const { return mTypeId; }
    bool isPrepared() const { return mPrepared; }
    // Takes ownership; the previous reloader is deleted.
    void setCustomReloader(CustomResourceReloader* reloader);

protected:
    // The stream step of resources whose preparation is the whole load: a prepared, idle resource
    // becomes loaded and drops its preparation (unload). Returns whether it is loaded.
    bool streamPrepared();

    bool mPrepared = false;
    int32_t mTypeId;
    CustomResourceReloader* mCustomReloader = nullptr;
    std::string mName;
};

// Creates the resources of one type id.
class ResourceLoader
{
public:
    explicit ResourceLoader(int32_t typeId) : mTypeId(typeId) {}
    virtual ~ResourceLoader() = default;

    // True with the cleaned name in out when the name needs cleaning (the default: a name with ".."
    // or a backslash gets "/" separators and its folder steps before "../" folded away).
    virtual bool normalizeName(const char* name, const ResourceDesc* desc, std::string& out);
    // A second name under which the same resource may already be cached.
    virtual bool getAlternativeName(const char*, const ResourceDesc*, std::string&) { return false; }
    // A new resource named name with this loader's type id, count 0, idle; null on failure.
    virtual Resource* create(const char* name, const ResourceDesc* desc) = 0;

    int32_t getTypeId() const { return mTypeId; }

protected:
    int32_t mTypeId;
};

// Loader of a resource class constructed with (name, type id).
template <typename T>
class GenericResourceLoader : public ResourceLoader
{
public:
    using ResourceLoader::ResourceLoader;
    Resource* create(const char* name, const ResourceDesc*) override { return new T(name, mTypeId); }
};

// Loader of a resource class constructed with (name, type id, descriptor or null).
template <typename T, typename Desc>
class GenericResourceDescLoader : public ResourceLoader
{
public:
    using ResourceLoader::ResourceLoader;
    Resource* create(const char* name, const ResourceDesc* desc) override
    {
        return new T(name, mTypeId, static_cast<const Desc*>(desc));
    }
};
