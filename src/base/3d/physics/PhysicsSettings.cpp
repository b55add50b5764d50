#include "base/3d/physics/PhysicsSettings.h"

PhysicsSettings& PhysicsSettings::getInstance()
{
    static PhysicsSettings settings;
    return settings;
}

uint32_t PhysicsSettings::makeLogMask() const
{
    uint32_t mask = 0xFFFFFFFFu;
    if (!logInfo)
        mask &= ~(1u << LOG_INFO);
    if (!logWarnings)
        mask &= ~(1u << LOG_WARNING);
    return mask;
}
