#pragma once
// The resource loaders of the engine's own resource types, registered with the resource manager
// at engine start. Loaders with a rule for a second file name that may serve a request are
// declared here; the others are the generic loaders of their classes.
#include <string>

#include "base/misc/Resource.h"

class DensityMap;
class DensityMapDesc;
class ResourceManager;

// Density maps requested under another extension (a painted ".png", say) are served by the QDM file
// of the same name when it exists, else by the QRLE file.
class DensityMapResourceLoader : public ResourceLoader
{
public:
    using ResourceLoader::ResourceLoader;
    bool getAlternativeName(const char* name, const ResourceDesc* desc, std::string& out) override;
    Resource* create(const char* name, const ResourceDesc* desc) override;
};

// Sound files requested under one format are served by a file of a format the current audio device
// prefers, when one lies beside them.
class SampleChunkResourceLoader : public ResourceLoader
{
public:
    using ResourceLoader::ResourceLoader;
    bool getAlternativeName(const char* name, const ResourceDesc* desc, std::string& out) override;
    Resource* create(const char* name, const ResourceDesc* desc) override;
};

// Registers the loaders of the type ids 2, 3, 4, 0, 1, 5, 7 and 6, in this order. A type id that
// already has a loader keeps it.
void registerEngineResourceLoaders(ResourceManager& manager);
