#include "base/io/DynamicLibrary.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>

#include "base/misc/Log.h"

namespace dynamic_library_detail
{
// Windows error codes keep the messages the same on both systems: 126 module not found,
// 127 a symbol the module needs is missing, 193 not a loadable module.
constexpr uint32_t ERROR_MODULE_NOT_FOUND = 126;
constexpr uint32_t ERROR_PROC_NOT_FOUND = 127;
constexpr uint32_t ERROR_BAD_EXE_FORMAT = 193;

struct Registry
{
    std::mutex mutex;
    int32_t nextId = 1;
    std::map<int32_t, void*> modules;
};

Registry& getRegistry()
{
    static Registry registry;
    return registry;
}

uint32_t classifyLoadError(const char* text)
{
    if (text == nullptr || std::strstr(text, "No such file") != nullptr)
        return ERROR_MODULE_NOT_FOUND;
    if (std::strstr(text, "undefined symbol") != nullptr)
        return ERROR_PROC_NOT_FOUND;
    return ERROR_BAD_EXE_FORMAT;
}
}

bool loadDynamicLibrary(const char* fileName, int32_t* outId)
{
    using namespace dynamic_library_detail;
    void* module = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
    {
        uint32_t code = classifyLoadError(dlerror());
        Log& log = Log::getInstance();
        log.printError("LoadLibrary(%s) failed with error %u\n", fileName, code);
        if (code == ERROR_MODULE_NOT_FOUND)
        {
            char programPath[260] = "";
            ssize_t length = readlink("/proc/self/exe", programPath, sizeof(programPath) - 1);
            programPath[length > 0 ? length : 0] = '\0';
            char currentDir[260] = "";
            if (getcwd(currentDir, sizeof(currentDir)) == nullptr)
                currentDir[0] = '\0';
            log.printError(" - module filename is '%s'\n", programPath);
            log.printError(" - CWD is '%s'\n", currentDir);
        }
        return false;
    }
    Registry& registry = getRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    int32_t id = registry.nextId++;
    registry.modules[id] = module;
    *outId = id;
    return true;
}

void* getDynamicLibrarySymbol(int32_t id, const char* symbolName)
{
    using namespace dynamic_library_detail;
    Registry& registry = getRegistry();
    void* module = nullptr;
    {
        std::lock_guard<std::mutex> lock(registry.mutex);
        auto it = registry.modules.find(id);
        if (it == registry.modules.end())
            return nullptr;
        module = it->second;
    }
    return dlsym(module, symbolName);
}
