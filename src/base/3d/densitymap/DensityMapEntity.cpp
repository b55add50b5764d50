#include "base/3d/densitymap/DensityMapEntity.h"

#include "base/3d/densitymap/DensityMap.h"
#include "base/misc/CriticalSection.h"
#include "base/misc/ResourceManager.h"

DensityMapEntity::DensityMapEntity(const char* name) : Entity(name, true)
{
    addTypeBits(EntityType::DensityMapEntity);
}

DensityMapEntity::~DensityMapEntity()
{
    releaseDensityMap();
}

void DensityMapEntity::releaseDensityMap()
{
    if (mDensityMap != nullptr)
    {
        DensityMap* map = mDensityMap;
        mDensityMap = nullptr;
        map->release();
    }
}

DensityMap* DensityMapEntity::setDensityMap(const DensityMapDesc& desc, const char* fileName)
{
    releaseDensityMap();
    auto* map = new DensityMap(fileName != nullptr ? fileName : "", Resource::TYPE_DENSITY_MAP, &desc);
    map->addRef();
    {
        // Registered without a name: the manager deletes it when the last reference goes, and no
        // load by file name finds this instance.
        ScopedLock lock(gResourceManager.getLock());
        gResourceManager.registerResourceName(nullptr, &desc, map);
    }
    mDensityMap = map;
    return map;
}
