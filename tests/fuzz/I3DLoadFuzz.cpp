// Fuzz target of the scene loader: any bytes as an i3d scene and the side files it names. The input
// is split at lines "--8<-- <name>": the part before the first such line is the scene
// "fuzz/scene.i3d", each later part is the file "fuzz/<name>" (an external shapes or animation file,
// a referenced scene, a texture). Everything is served from memory through the file manager, and
// meshes go to the null render device, as in a headless tool. A scene that references itself or a
// part that names no file must be refused, never followed.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/3d/i3d/I3DLoad.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/3d/vulkan/NullRenderDevice.h"
#include "base/misc/EngineServices.h"
#include "base/misc/Thread.h"
#include "support/TestMemoryFiles.h"

namespace i3d_load_fuzz
{
constexpr std::string_view SEPARATOR = "\n--8<-- ";
constexpr const char* SCENE_PATH = "fuzz/scene.i3d";

// Each open gets its own copy, so a file still open on a streaming thread outlives the next input.
class FuzzFiles : public testutil::MemoryLoaderBase
{
public:
    File* openFile(const char* path, int32_t, bool, bool) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        auto it = mFiles.find(path);
        return it != mFiles.end() ? new testutil::MemoryFile(it->second) : nullptr;
    }
    bool fileExists(const char* path, bool) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mFiles.count(path) != 0;
    }
    void replace(std::map<std::string, std::string> files)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mFiles = std::move(files);
    }

private:
    std::mutex mMutex;
    std::map<std::string, std::string> mFiles;
};

FuzzFiles& files()
{
    static FuzzFiles& loader = []() -> FuzzFiles& {
        initializeMainThread();
        static NullRenderDevice device;
        EngineServices::getInstance().renderDevice = &device;
        return testutil::registerMemoryLoader<FuzzFiles>();
    }();
    return loader;
}

void splitInput(std::string_view input, std::map<std::string, std::string>& out)
{
    size_t cut = input.find(SEPARATOR);
    out[SCENE_PATH] = std::string(input.substr(0, cut));
    while (cut != std::string_view::npos)
    {
        const size_t nameStart = cut + SEPARATOR.size();
        const size_t nameEnd = input.find('\n', nameStart);
        if (nameEnd == std::string_view::npos)
            break;
        const std::string name(input.substr(nameStart, nameEnd - nameStart));
        cut = input.find(SEPARATOR, nameEnd);
        const size_t bodyEnd = cut == std::string_view::npos ? input.size() : cut;
        // A later part of the same name replaces an earlier one, as a file written twice would.
        out["fuzz/" + name] = std::string(input.substr(nameEnd + 1, bodyEnd - nameEnd - 1));
    }
}
} // namespace i3d_load_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Larger inputs only make each run slower; nothing in the loader depends on size past this.
    if (size > (1u << 20))
        return 0;
    std::map<std::string, std::string> parts;
    i3d_load_fuzz::splitInput(std::string_view(reinterpret_cast<const char*>(data), size), parts);
    i3d_load_fuzz::files().replace(std::move(parts));
    int32_t error = 0;
    std::unique_ptr<TransformGroup> root(
        I3DLoad::loadFile(i3d_load_fuzz::SCENE_PATH, false, false, nullptr, false, nullptr, &error));
    root.reset();
    return 0;
}
