#include "app/crashreporter/CrashSignature.h"

#include <cstdio>
#include <cstring>
#include <fstream>

#include "app/crashreporter/CrashReportCollector.h"
#include "app/crashreporter/OfflineUnwinder.h"
#include "base/io/FileSystemUtil.h"
#include "base/io/JsonReader.h"
#include "base/misc/ShaHash.h"
#include "base/platform/CrashDumpReader.h"

namespace crash_signature_detail
{
enum Quality : uint8_t
{
    QUALITY_NO_FRAMES = 0,
    QUALITY_NO_PROGRAM_FRAME = 1,
    QUALITY_UNTRUSTED = 2,
    QUALITY_TRUSTED = 3,
    QUALITY_GPU_CRASH = 4,
};

void update(ShaHash& hash, const std::string& text)
{
    hash.update(text.data(), text.size());
}

void finish(ShaHash& hash, uint8_t quality, uint8_t signature[CRASH_SIGNATURE_SIZE])
{
    hash.final(signature);
    signature[0] = static_cast<uint8_t>((signature[0] & 0x0F) | (quality << 4));
}

// The string value of a member; null when it is missing or no string.
const char* stringMember(const JsonValue::Object& members, const char* name)
{
    const auto found = members.find(name);
    return found != members.end() && found->second != nullptr ? found->second->getString() : nullptr;
}
}

bool symbolizeCrashDump(const crash_dump::CrashDump& dump, std::vector<CrashFrame>& frames)
{
    if (unwindCrashingThread(dump, frames))
        return true;
    return framesFromRecordedStack(dump, frames);
}

bool symbolizeCrashingThread(const char* dumpPath, std::vector<CrashFrame>& frames)
{
    frames.clear();
    crash_dump::CrashDump dump;
    if (!crash_dump::readCrashDump(dumpPath, static_cast<uint64_t>(crash_report::MAX_DUMP_SIZE), dump))
        return false;
    return symbolizeCrashDump(dump, frames);
}

void computeStackHash(const std::vector<CrashFrame>& frames, uint8_t signature[CRASH_SIGNATURE_SIZE])
{
    using namespace crash_signature_detail;
    ShaHash hash(ShaHash::Algorithm::Sha256);
    // A stack that never passes through the program is known by its first module alone.
    std::string fallback;
    for (const CrashFrame& frame : frames)
    {
        if (frame.module.empty())
            continue;
        if (frame.executable)
        {
            fallback.clear();
            break;
        }
        if (fallback.empty())
            fallback = frame.module;
    }
    if (!fallback.empty())
    {
        update(hash, fallback);
        finish(hash, QUALITY_NO_PROGRAM_FRAME, signature);
        return;
    }
    uint8_t quality = QUALITY_TRUSTED;
    bool anyFrame = false;
    bool lastWasSystem = false;
    for (const CrashFrame& frame : frames)
    {
        if (!frame.trusted)
            quality = QUALITY_UNTRUSTED;
        if (frame.module.empty() || frame.offset == 0)
        {
            update(hash, "?;");
            continue;
        }
        anyFrame = true;
        if (frame.executable)
        {
            char offset[32];
            std::snprintf(offset, sizeof(offset), "!%llx;", static_cast<unsigned long long>(frame.offset));
            update(hash, frame.module);
            update(hash, offset);
            lastWasSystem = false;
        }
        else if (!lastWasSystem)
        {
            // Library frames between program frames differ between machines and versions of the
            // system; a run of them counts once.
            update(hash, "sys;");
            lastWasSystem = true;
        }
    }
    finish(hash, anyFrame ? quality : static_cast<uint8_t>(QUALITY_NO_FRAMES), signature);
}

void computeGpuCrashHash(const std::string& path, uint8_t signature[CRASH_SIGNATURE_SIZE])
{
    using namespace crash_signature_detail;
    // Only a regular file of modest size: the path comes from a list file, and a device or a pipe
    // named there would never end.
    if (path.empty() || getPathType(path.c_str()) != 1 || getFileSize(path.c_str()) > MAX_GPU_CRASH_DESCRIPTION_SIZE)
        return;
    std::ifstream stream(path);
    if (!stream.is_open())
        return;
    JsonValue::Object members;
    const bool read = readJsonObject(stream, members);
    const char* detector = read ? stringMember(members, "detector") : nullptr;
    if (detector != nullptr)
    {
        ShaHash hash(ShaHash::Algorithm::Sha256);
        for (const char* name : {"detector", "gpuStatus", "shaderId", "marker"})
        {
            const char* value = stringMember(members, name);
            if (value == nullptr)
                value = "unknown";
            // Each with its NUL, so that the fields cannot run into one another.
            hash.update(value, std::strlen(value) + 1);
        }
        finish(hash, QUALITY_GPU_CRASH, signature);
    }
    JsonValue::deleteObjectMembers(&members);
}

void hashToHex(const uint8_t signature[CRASH_SIGNATURE_SIZE], char text[CRASH_SIGNATURE_SIZE * 2 + 1])
{
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < CRASH_SIGNATURE_SIZE; ++i)
    {
        text[i * 2] = digits[signature[i] >> 4];
        text[i * 2 + 1] = digits[signature[i] & 15];
    }
    text[CRASH_SIGNATURE_SIZE * 2] = '\0';
}
