#include "base/io/ZaraModule.h"

#include <dlfcn.h>

#include <atomic>

#include "base/misc/Log.h"

namespace zara_module_detail
{
std::atomic<const ZaraApi*> gApi{nullptr};
// The loaded module, also one whose entry points were incomplete; kept until release.
void* gModule = nullptr;

template <typename T>
bool findEntry(void* module, const char* name, T& entry)
{
    entry = reinterpret_cast<T>(dlsym(module, name));
    return entry != nullptr;
}
}

namespace ZaraModule
{
bool load()
{
    using namespace zara_module_detail;
    if (gApi.load() != nullptr)
        return true;
    void* module = gModule != nullptr ? gModule : dlopen("libZARA.so", RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
    {
        Log::getInstance().printError("[ZARAModuleManager] Failed to load ZARA.dll\n");
        Log::getInstance().print("Failed to enable ZARA features.\n");
        return false;
    }
    gModule = module;
    static ZaraApi api;
    bool found = findEntry(module, "ZARACompressStream", api.compressStream);
    found = findEntry(module, "ZARADecompressStream", api.decompressStream) && found;
    found = findEntry(module, "ZARACreateLinearTexture", api.createLinearTexture) && found;
    found = findEntry(module, "ZARATileTexture", api.tileTexture) && found;
    found = findEntry(module, "ZARADetileTexture", api.detileTexture) && found;
    found = findEntry(module, "ZARACreateBuffer", api.createBuffer) && found;
    found = findEntry(module, "ZARAFreeResource", api.freeResource) && found;
    if (!found)
    {
        Log::getInstance().printError("[ZARAModuleManager] Failed to get API function ptr from ZARA.dll\n");
        Log::getInstance().print("Failed to enable ZARA features.\n");
        return false;
    }
    gApi.store(&api);
    return true;
}

const ZaraApi* getApi()
{
    return zara_module_detail::gApi.load(std::memory_order_acquire);
}

void release()
{
    using namespace zara_module_detail;
    gApi.store(nullptr, std::memory_order_release);
    if (gModule != nullptr)
    {
        dlclose(gModule);
        gModule = nullptr;
    }
}

void setApi(const ZaraApi* api)
{
    zara_module_detail::gApi.store(api, std::memory_order_release);
}
}
