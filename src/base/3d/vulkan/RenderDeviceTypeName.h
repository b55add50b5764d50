#pragma once
// Display names of the render-device types, as the viewport names a device it cannot create.
#include <cstdint>

// "Direct 3D 12", "GNM", "PS5", "NVN", "Metal", "Vulkan", "NULL", "NULL TRACKING" for 0 to 7;
// "Unknown" for 8 and for any number outside the table.
const char* getRenderDeviceTypeName(int32_t type);
