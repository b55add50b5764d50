#pragma once
// The Vulkan API without prototypes (every entry point comes from the table in VulkanEntryPoints.h)
// plus the Xlib surface types. Xlib's own header is kept out: its macros (None, Bool, Status, ...)
// would leak into every file that includes this one, so its three handle types are declared here
// exactly as Xlib declares them.
#ifndef VK_NO_PROTOTYPES
#define VK_NO_PROTOTYPES
#endif
#include <vulkan/vulkan.h>

typedef struct _XDisplay Display;
typedef unsigned long XID;
typedef XID Window;
typedef unsigned long VisualID;
#include <vulkan/vulkan_xlib.h>
