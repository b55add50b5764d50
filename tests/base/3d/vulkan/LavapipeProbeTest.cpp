// Proves the test machine's Vulkan set-up: the loader opens at run time, an instance is created and
// the software device (lavapipe) is listed.
#define VK_NO_PROTOTYPES
#include <vulkan/vulkan.h>

#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

TEST(VulkanProbe, InstanceListsLavapipe)
{
    void* loader = dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(loader, nullptr) << dlerror();
    auto getInstanceProcAddr = reinterpret_cast<PFN_vkGetInstanceProcAddr>(dlsym(loader, "vkGetInstanceProcAddr"));
    ASSERT_NE(getInstanceProcAddr, nullptr);

    auto createInstance = reinterpret_cast<PFN_vkCreateInstance>(getInstanceProcAddr(nullptr, "vkCreateInstance"));
    ASSERT_NE(createInstance, nullptr);
    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = "Vantor probe";
    app.apiVersion = VK_API_VERSION_1_1;
    VkInstanceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.pApplicationInfo = &app;
    VkInstance instance = VK_NULL_HANDLE;
    ASSERT_EQ(createInstance(&info, nullptr, &instance), VK_SUCCESS);

    auto enumerate = reinterpret_cast<PFN_vkEnumeratePhysicalDevices>(
        getInstanceProcAddr(instance, "vkEnumeratePhysicalDevices"));
    auto properties = reinterpret_cast<PFN_vkGetPhysicalDeviceProperties>(
        getInstanceProcAddr(instance, "vkGetPhysicalDeviceProperties"));
    auto destroy = reinterpret_cast<PFN_vkDestroyInstance>(getInstanceProcAddr(instance, "vkDestroyInstance"));
    uint32_t count = 0;
    ASSERT_EQ(enumerate(instance, &count, nullptr), VK_SUCCESS);
    std::vector<VkPhysicalDevice> devices(count);
    ASSERT_EQ(enumerate(instance, &count, devices.data()), VK_SUCCESS);
    bool foundCpu = false;
    for (VkPhysicalDevice device : devices)
    {
        VkPhysicalDeviceProperties props{};
        properties(device, &props);
        std::printf("Vulkan device: %s (API %u.%u)\n", props.deviceName, VK_API_VERSION_MAJOR(props.apiVersion),
                    VK_API_VERSION_MINOR(props.apiVersion));
        if (props.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU)
            foundCpu = true;
    }
    EXPECT_TRUE(foundCpu);
    EXPECT_NE(std::getenv("DISPLAY"), nullptr);
    destroy(instance, nullptr);
    dlclose(loader);
}
