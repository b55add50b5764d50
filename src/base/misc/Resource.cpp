#include "base/misc/Resource.h"

#include <chrono>
#include <thread>

#include "base/misc/EngineServices.h"
#include "base/misc/Log.h"
#include "base/misc/PathUtil.h"
#include "base/misc/ResourceManager.h"
#include "base/misc/TimeTicks.h"
#include "base/platform/PerformanceCounter.h"

Resource::Resource(const char* name, int32_t typeId) : mTypeId(typeId), mName(name != nullptr ? name : "")
{
}

Resource::~Resource()
{
    delete mCustomReloader;
    mCustomReloader = nullptr;
}

void Resource::deleteThis()
{
    gResourceManager.releaseResource(this);
}

void Resource::setCustomReloader(CustomResourceReloader* reloader)
{
    if (reloader == mCustomReloader)
        return;
    delete mCustomReloader;
    mCustomReloader = reloader;
}

bool Resource::reload(uint32_t timeLimitMilliseconds)
{
    if (mCustomReloader != nullptr)
        return mCustomReloader->reload(this);
    resetStreamingState();
    unload();
    if (!beginLoad(true))
        return false;
    EngineServices& services = EngineServices::getInstance();
    if (stream(services.renderDevice, services.audioDevice, services.scriptSystem))
        return getStreamingState() == STATE_LOADED;
    uint64_t start = queryPerformanceCounter();
    for (;;)
    {
        if (getStreamingState() == STATE_FAILED)
            return false;
        // A stream that never finishes would otherwise hold the calling (main) thread forever.
        if (ticksToMilliseconds(queryPerformanceCounter() - start) >= static_cast<double>(timeLimitMilliseconds))
        {
            setStreamingState(STATE_FAILED);
            Log::getInstance().printError("Error: Reloading resource '%s' did not finish within %u ms.\n",
                                          mName.c_str(), timeLimitMilliseconds);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        if (stream(services.renderDevice, services.audioDevice, services.scriptSystem))
            break;
    }
    return getStreamingState() == STATE_LOADED;
}

bool ResourceLoader::normalizeName(const char* name, const ResourceDesc*, std::string& out)
{
    std::string_view view(name != nullptr ? name : "");
    if (view.find("..") == std::string_view::npos && view.find('\\') == std::string_view::npos)
        return false;
    normalizePath(name, out);
    return true;
}

bool Resource::streamPrepared()
{
    if (mPrepared && getStreamingState() == STATE_IDLE)
    {
        setStreamingState(STATE_LOADED);
        unload();
    }
    return getStreamingState() == STATE_LOADED;
}
