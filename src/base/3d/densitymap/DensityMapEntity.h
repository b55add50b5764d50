#pragma once
// Gives a density map an entity id, so that scripts can address it by number (the terrain's info
// layers, the script bit vector maps). The entity holds one reference to the map and releases it
// when it goes; the map itself is registered with the resource manager without a name.
#include "base/misc/Entity.h"

class DensityMap;
class DensityMapDesc;

class DensityMapEntity : public Entity
{
public:
    explicit DensityMapEntity(const char* name);
    ~DensityMapEntity() override;

    // Releases the current map and holds a new empty one of the description's layout. fileName is
    // the name the map loads from (beginLoad) and saves beside; it may be empty.
    DensityMap* setDensityMap(const DensityMapDesc& desc, const char* fileName);
    // Releases the held map (if any).
    void releaseDensityMap();
    DensityMap* getDensityMap() const { return mDensityMap; }

private:
    DensityMap* mDensityMap = nullptr;
};
