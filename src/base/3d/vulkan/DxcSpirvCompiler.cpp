#include "base/3d/vulkan/DxcSpirvCompiler.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "base/3d/vulkan/DxcCompilerLibrary.h"
#include "base/misc/Log.h"

namespace dxc_spirv_compiler_detail
{
// The library holder is shared by every compiler of the process: it is loaded by the first and
// unloaded by the last, so that one device going away does not leave another without a compiler.
std::mutex gLibraryUsersLock;
int gLibraryUsers = 0;

constexpr uint32_t OP_DECORATE = 71;
constexpr uint32_t DECORATION_BUILT_IN = 11;
constexpr uint32_t DECORATION_INVARIANT = 18;
constexpr uint32_t BUILT_IN_POSITION = 0;

const char* const PROFILES[3][3] = {
    {"vs_5_0", "ps_5_0", "cs_5_0"},
    {"vs_6_0", "ps_6_0", "cs_6_0"},
    {"vs_6_4", "ps_6_4", "cs_6_4"},
};
}

DxcSpirvCompiler::DxcSpirvCompiler(uint32_t vulkanApiVersion) : mApiVersion(vulkanApiVersion)
{
    uint32_t capped = std::min(vulkanApiVersion, VULKAN_1_1);
    mTargetEnvironment = "vulkan" + std::to_string(capped >> 22) + "." + std::to_string((capped >> 12) & 0x3FF);
    std::lock_guard<std::mutex> lock(dxc_spirv_compiler_detail::gLibraryUsersLock);
    DxcCompilerLibrary& library = getDxcCompilerLibrary();
    mAvailable = (dxc_spirv_compiler_detail::gLibraryUsers > 0 && library.isLoaded()) || library.load();
    if (mAvailable)
        ++dxc_spirv_compiler_detail::gLibraryUsers;
}

DxcSpirvCompiler::~DxcSpirvCompiler()
{
    std::lock_guard<std::mutex> lock(dxc_spirv_compiler_detail::gLibraryUsersLock);
    if (mAvailable && --dxc_spirv_compiler_detail::gLibraryUsers == 0)
        getDxcCompilerLibrary().unload();
}

const char* DxcSpirvCompiler::getProfile(uint32_t stage) const
{
    uint32_t row = mApiVersion < VULKAN_1_1 ? 0 : (mApiVersion < VULKAN_1_2 ? 1 : 2);
    return dxc_spirv_compiler_detail::PROFILES[row][std::min<uint32_t>(stage, 2)];
}

std::vector<std::string> DxcSpirvCompiler::buildArguments() const
{
    std::vector<std::string> arguments = {"-spirv", "-fspv-target-env=" + mTargetEnvironment, "-Zpr", "-O3"};
    if (m16BitTypes)
        arguments.push_back("-enable-16bit-types");
    return arguments;
}

bool DxcSpirvCompiler::compileToSpirv(const ShaderCompileRequest& request, std::vector<uint32_t>& outWords) const
{
    Log& log = Log::getInstance();
    DxcCompilerLibrary::CreateInstanceFunction createInstance = getDxcCompilerLibrary().getCreateInstance();
    void* instance = createInstance != nullptr ? createInstance() : nullptr;
    if (instance == nullptr)
    {
        log.printError("Failed to create DxcCompiler\n");
        return false;
    }
    DxcArguments arguments(instance);
    for (const std::string& argument : buildArguments())
        arguments.add(argument.c_str());
    std::unique_ptr<DxcBlob> object = arguments.compile(request.text, "main", getProfile(request.stage));
    if (object == nullptr)
        return false;
    if (object->bytes.empty())
    {
        log.printError("SPIR-V Compilation Error: Failed to get buffer\n");
        return false;
    }
    outWords.resize(object->bytes.size() / 4);
    std::memcpy(outWords.data(), object->bytes.data(), outWords.size() * 4);
    makePositionInvariant(outWords);
    return true;
}

bool DxcSpirvCompiler::makePositionInvariant(std::vector<uint32_t>& words)
{
    using namespace dxc_spirv_compiler_detail;
    size_t offset = 5;
    while (offset < words.size())
    {
        uint32_t count = words[offset] >> 16;
        if (count == 0 || offset + count > words.size())
            return false;
        if ((words[offset] & 0xFFFF) == OP_DECORATE && count >= 4 && words[offset + 2] == DECORATION_BUILT_IN &&
            words[offset + 3] == BUILT_IN_POSITION)
        {
            uint32_t target = words[offset + 1];
            size_t search = 5;
            while (search < words.size())
            {
                uint32_t searchCount = words[search] >> 16;
                if (searchCount == 0 || search + searchCount > words.size())
                    break;
                if ((words[search] & 0xFFFF) == OP_DECORATE && searchCount >= 3 && words[search + 1] == target &&
                    words[search + 2] == DECORATION_INVARIANT)
                    return false;
                search += searchCount;
            }
            const uint32_t decoration[3] = {(3u << 16) | OP_DECORATE, target, DECORATION_INVARIANT};
            words.insert(words.begin() + offset + count, decoration, decoration + 3);
            return true;
        }
        offset += count;
    }
    return false;
}
