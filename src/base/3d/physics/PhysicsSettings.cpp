#include "base/3d/physics/PhysicsSettings.h"

#include <cstdarg>
#include <string>

#include "base/misc/Log.h"

PhysicsSettings& PhysicsSettings::getInstance()
{
    static PhysicsSettings settings;
    return settings;
}

uint32_t PhysicsSettings::makeLogMask() const
{
    uint32_t mask = 0xFFFFFFFFu;
    if (!logInfo)
        mask &= ~(1u << LOG_INFO);
    if (!logWarnings)
        mask &= ~(1u << LOG_WARNING);
    return mask;
}

void physicsLog(uint32_t category, const char* format, ...)
{
    const uint32_t* mask = PhysicsSettings::getInstance().logMask;
    if (mask == nullptr || category >= 32 || (*mask & (1u << category)) == 0)
        return;
    va_list args;
    va_start(args, format);
    LogFormatBuffer buffer;
    formatToBuffer(buffer, format, args);
    va_end(args);
    std::string text;
    Log& log = Log::getInstance();
    // One dispatch per message, so that a sink never sees the prefix apart from its text.
    switch (category)
    {
    case PhysicsSettings::LOG_ERROR:
        text = "Error (physics): ";
        text.append(buffer.data(), buffer.size() > 0 ? buffer.size() - 1 : 0);
        log.dispatchError(text.data(), static_cast<uint32_t>(text.size()));
        break;
    case PhysicsSettings::LOG_WARNING:
    case PhysicsSettings::LOG_COOKING:
        text = "Warning (physics): ";
        text.append(buffer.data(), buffer.size() > 0 ? buffer.size() - 1 : 0);
        log.dispatchWarning(text.data(), static_cast<uint32_t>(text.size()));
        break;
    case PhysicsSettings::LOG_INFO:
        text = "Info (physics): ";
        text.append(buffer.data(), buffer.size() > 0 ? buffer.size() - 1 : 0);
        log.dispatchPrint(text.data(), static_cast<uint32_t>(text.size()));
        break;
    default:
        break;
    }
}
