#include "base/3d/navigation/NavigationPath.h"

#include "base/3d/navigation/DetourNavigationMeshQuery.h"

NavigationPath::NavigationPath(const char* name, uint8_t option) : Entity(name, true), mOption(option)
{
    addTypeBits(EntityType::NavigationPath);
}

NavigationPath::~NavigationPath()
{
    delete mPath;
    mPath = nullptr;
}

void NavigationPath::setPath(NavigationMeshPath* path)
{
    if (path == mPath)
        return;
    delete mPath;
    mPath = path;
}
