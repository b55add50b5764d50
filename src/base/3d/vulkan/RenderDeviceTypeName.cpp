#include "base/3d/vulkan/RenderDeviceTypeName.h"

const char* getRenderDeviceTypeName(int32_t type)
{
    static const char* const NAMES[] = {"Direct 3D 12", "GNM",  "PS5",           "NVN",    "Metal",
                                        "Vulkan",       "NULL", "NULL TRACKING", "Unknown"};
    if (type < 0 || type >= static_cast<int32_t>(sizeof(NAMES) / sizeof(NAMES[0])))
        return "Unknown";
    return NAMES[type];
}
