#pragma once
// The script entity that holds the result of a navigation-mesh path query, so that scripts read its
// waypoints by entity id.
#include <cstdint>

#include "base/misc/Entity.h"

class NavigationMeshPath;

class NavigationPath : public Entity
{
public:
    NavigationPath(const char* name, uint8_t option);
    // Deletes the path before the entity is unregistered.
    ~NavigationPath() override;

    // Takes ownership of path (may be null) and deletes the previous one.
    void setPath(NavigationMeshPath* path);
    NavigationMeshPath* getPath() const { return mPath; }
    uint8_t getOption() const { return mOption; }

private:
    NavigationMeshPath* mPath = nullptr;
    uint8_t mOption;
};
