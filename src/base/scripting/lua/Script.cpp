#include "base/scripting/lua/Script.h"

#include <memory>
#include <vector>

#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/misc/Log.h"
#include "base/scripting/lua/LuauScriptSystem.h"

#include <lua.hpp>

namespace script_resource_detail
{
// File::getType of the engine's packaged content, the only files that may hold precompiled chunks.
constexpr uint32_t PACKAGED_CONTENT_FILE_TYPE = 2;

// The precompiled variant of a script name: its extension replaced by ".l64". Only a '.' in the
// last path element counts, so a dotted folder name never yields a different file.
bool precompiledName(const std::string& name, std::string& out)
{
    size_t dot = name.find_last_of('.');
    size_t separator = name.find_last_of("/\\");
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator))
        return false;
    out = name.substr(0, dot) + ".l64";
    return true;
}

bool readWhole(File& file, std::vector<char>& buffer)
{
    int64_t size = file.getSize();
    if (size < 0 || uint64_t(size) >= 0xFFFFFFFFull)
        return false;
    buffer.assign(size_t(size) + 1, 0);
    size_t done = 0;
    while (done < size_t(size))
    {
        uint32_t read = file.read(buffer.data() + done, uint32_t(size_t(size) - done));
        if (read == File::IO_ERROR || read == 0)
            break;
        done += read;
    }
    buffer.resize(done + 1);
    buffer[done] = 0;
    return true;
}
}

Script::Script(const char* name, int32_t typeId, const ScriptDesc* desc)
    : Resource(name, typeId), mEnvironmentName(desc ? desc->mEnvironmentName : std::string())
{
}

bool Script::beginLoad(bool)
{
    if (mPrepared || getStreamingState() != STATE_IDLE)
        return mPrepared;
    mPrepared = true;
    return true;
}

bool Script::stream(IRenderDevice*, IAudioDevice*, LuauScriptSystem* scriptSystem)
{
    using namespace script_resource_detail;
    if (getStreamingState() != STATE_IDLE)
        return getStreamingState() == STATE_LOADED;
    setStreamingState(STATE_FAILED);

    FileManager& files = FileManager::getInstance();
    std::unique_ptr<File> file;
    std::string alternative;
    if (precompiledName(mName, alternative))
        file.reset(files.openFile(alternative.c_str(), 0, false));
    if (!file || !file->isOpen())
        file.reset(files.openFile(mName.c_str(), 0, false));
    if (!file || !file->isOpen())
        return false;
    if (!scriptSystem)
    {
        Log::getInstance().printError("Error: No script system to run script '%s'.\n", mName.c_str());
        return false;
    }

    std::vector<char> buffer;
    if (!readWhole(*file, buffer))
    {
        Log::getInstance().printError("Error: Script '%s' could not be read.\n", mName.c_str());
        return false;
    }
    bool allowBytecode = file->getType() == PACKAGED_CONTENT_FILE_TYPE;
    lua_State* state = scriptSystem->getState();
    int top = lua_gettop(state);
    scriptSystem->loadBuffer(state, buffer.data(), buffer.size() - 1, mName.c_str(),
                             mEnvironmentName.empty() ? nullptr : mEnvironmentName.c_str(), allowBytecode);
    // A chunk's results would otherwise pile up on the state's stack, script after script.
    lua_settop(state, top);
    setStreamingState(STATE_LOADED);
    return true;
}
