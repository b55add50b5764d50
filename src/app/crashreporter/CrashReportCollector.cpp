#include "app/crashreporter/CrashReportCollector.h"

#include <cstring>

#include "app/crashreporter/CrashReportState.h"
#include "app/crashreporter/CrashSignature.h"
#include "base/io/FileSystemUtil.h"
#include "base/io/MemoryBufferedFile.h"
#include "base/io/NativeFile.h"
#include "base/io/SystemQueries.h"
#include "base/io/ZIPFileWriter.h"
#include "base/io/SystemDiagnostics.h"

const char* const crash_report::SHORTENED_NOTE = "\n\n\n\n\n\n(truncated for crash upload)\n\n\n\n\n\n";
// As the editor names its profile folder.
const char* const crash_report::EDITOR_PROFILE_PREFIX = "Vantor Editor 64bit ";

namespace crash_report_collector_detail
{
constexpr int32_t ZIP_LEVEL = 9;

// Adds bytes held in memory as one entry.
bool addBytes(ZIPFileWriter& zip, const void* data, size_t size, const char* name)
{
    MemoryBufferedFile file(static_cast<uint8_t*>(const_cast<void*>(data)), static_cast<uint32_t>(size),
                            static_cast<uint32_t>(size), false);
    return zip.addFileData(file, name, ZIP_LEVEL);
}

// The crash signature: of the graphics-device crash description for such a crash, else of the
// dump's crashing thread; 64 zeros when none could be made.
std::string computeCrashSignatureText(const CrashReportState& state, const std::string& gpuCrashDescription)
{
    uint8_t signature[CRASH_SIGNATURE_SIZE] = {};
    if (state.gpuCrash)
    {
        computeGpuCrashHash(gpuCrashDescription, signature);
    }
    else
    {
        std::vector<CrashFrame> frames;
        if (symbolizeCrashingThread(state.dumpPath, frames))
            computeStackHash(frames, signature);
    }
    char text[CRASH_SIGNATURE_SIZE * 2 + 1];
    hashToHex(signature, text);
    return text;
}

bool isBelowFolder(const std::string& path, const std::string& folder)
{
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0;
}

// What an attachment adds to the archive: large files go in shortened.
int64_t archivedSize(int64_t size)
{
    using namespace crash_report;
    return size < MAX_ATTACHMENT_SIZE ? size : 2 * SHORTENED_PART_SIZE + static_cast<int64_t>(std::strlen(SHORTENED_NOTE));
}
}

std::vector<std::string> getGpuCrashFolders(const CrashReportState& state)
{
    std::vector<std::string> folders;
    if (state.settingsFolder.empty())
        return folders;
    folders.push_back(state.settingsFolder);
    // The settings folder is "<local application data>/Vantor Crash Reporter/". A version that
    // could step out of that folder names no profile.
    std::string base = state.settingsFolder.substr(0, state.settingsFolder.size() - 1);
    const size_t slash = base.rfind('/');
    const std::string version = state.version != nullptr ? state.version : "";
    if (slash != std::string::npos && !version.empty() && version.find_first_of("/\\") == std::string::npos)
        folders.push_back(base.substr(0, slash + 1) + crash_report::EDITOR_PROFILE_PREFIX + version + "/");
    return folders;
}

void readGpuCrashFileList(const char* listPath, const std::vector<std::string>& folders,
                          std::vector<std::string>& extraFiles, std::string& jsonPath)
{
    using namespace crash_report;
    using namespace crash_report_collector_detail;
    uint8_t* data = nullptr;
    uint32_t size = 0;
    if (listPath == nullptr || getPathType(listPath) != 1 || getFileSize(listPath) > MAX_GPU_CRASH_LIST_SIZE ||
        !readFile(listPath, data, size, 0))
        return;
    std::string text(reinterpret_cast<const char*>(data), size);
    delete[] data;
    // The folders as the files will be resolved: through their links, ending in "/".
    std::vector<std::string> allowed;
    for (const std::string& folder : folders)
    {
        std::string resolved;
        if (getResolvedPath(folder.c_str(), resolved))
            allowed.push_back(resolved.back() == '/' ? resolved : resolved + "/");
    }
    size_t count = 0;
    int64_t total = 0;
    size_t start = 0;
    while (start < text.size() && count < MAX_GPU_CRASH_FILES)
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        std::string path;
        if (line.empty() || !getResolvedPath(line.c_str(), path) || getPathType(path.c_str()) != 1)
            continue;
        bool inside = false;
        for (const std::string& folder : allowed)
            inside = inside || isBelowFolder(path, folder);
        const int64_t fileSize = getFileSize(path.c_str());
        if (!inside || fileSize < 0 || total + archivedSize(fileSize) > MAX_GPU_CRASH_BYTES)
            continue;
        total += archivedSize(fileSize);
        ++count;
        extraFiles.push_back(path);
        const size_t slash = path.rfind('/');
        const size_t dot = path.rfind('.');
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
            path.compare(dot, std::string::npos, ".json") == 0)
            jsonPath = path;
    }
}

std::string buildSystemInfoText(const CrashReportState& state)
{
    std::string text = "# More info is available in the dump. Run '.dumpdebug' in WinDBG and look at the "
                       "SystemInfoStream, SystemMemoryInfoStream, and ProcessVmCountersStream.\n";
    text += "auto=";
    text += state.autoSubmit ? "true\n" : "false\n";
    if (state.inHouse)
        text += "username=" + state.userName + "\n";
    std::string os;
    getOsVersionString(os);
    text += "os=" + os + "\n";
    std::string cpu;
    getCpuName(cpu);
    text += "cpu=" + cpu + "\n";
    text += "ram_total=" + std::to_string(getTotalPhysicalMemory()) + "\n";
    uint64_t freeBytes = 0;
    if (!state.exeFolder.empty() && getDiskFreeSpace(state.exeFolder.c_str(), freeBytes))
        text += "app_disk_free=" + std::to_string(freeBytes) + "\n";
    const bool ssd = !state.exeFolder.empty() && isSSDVolume(state.exeFolder.c_str());
    text += "app_disk_ssd=";
    text += ssd ? "true\n" : "false\n";
    text += "gpu_crash=";
    text += state.gpuCrash ? "true\n" : "false\n";
    return text;
}

bool buildShortenedAttachment(const char* path, int64_t size, std::vector<uint8_t>& out)
{
    using namespace crash_report;
    NativeFile file;
    if (size < SHORTENED_PART_SIZE || !file.open(path, NativeFile::MODE_READ, false))
        return false;
    const size_t noteLength = std::strlen(SHORTENED_NOTE);
    out.assign(static_cast<size_t>(SHORTENED_PART_SIZE), 0);
    const uint32_t head = file.read(out.data(), static_cast<uint32_t>(SHORTENED_PART_SIZE));
    if (head == File::IO_ERROR || head == 0)
        return false;
    out.resize(head);
    out.insert(out.end(), SHORTENED_NOTE, SHORTENED_NOTE + noteLength);
    const size_t tailAt = out.size();
    out.resize(tailAt + static_cast<size_t>(SHORTENED_PART_SIZE));
    uint32_t tail = 0;
    if (file.seek(static_cast<uint64_t>(size - SHORTENED_PART_SIZE)))
    {
        tail = file.read(out.data() + tailAt, static_cast<uint32_t>(SHORTENED_PART_SIZE));
        if (tail == File::IO_ERROR)
            tail = 0;
    }
    out.resize(tailAt + tail);
    return true;
}

std::string getAttachmentEntryName(const std::string& path)
{
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

void collectCrashReport(CrashReportState& state, std::vector<uint8_t>& archive, uint32_t diagnosticsTimeoutMs)
{
    using namespace crash_report;
    using namespace crash_report_collector_detail;
    archive.clear();
    std::string gpuCrashDescription;
    if (state.gpuCrashList != nullptr)
        readGpuCrashFileList(state.gpuCrashList, getGpuCrashFolders(state), state.extraFiles, gpuCrashDescription);
    state.stackHash = std::string(CRASH_SIGNATURE_SIZE * 2, '0');

    // Checked before the dump is read for its signature: an oversized one is not read at all.
    const int64_t dumpSize = state.dumpPath != nullptr ? getFileSize(state.dumpPath) : -1;
    if (dumpSize < 1 || dumpSize > MAX_DUMP_SIZE || getPathType(state.dumpPath) != 1)
    {
        state.valid = false;
        return;
    }
    state.stackHash = computeCrashSignatureText(state, gpuCrashDescription);
    if (state.exePath != nullptr)
    {
        std::string exe = state.exePath;
        for (char& c : exe)
            c = c == '\\' ? '/' : c;
        const size_t slash = exe.rfind('/');
        state.exeFolder = slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
        state.exeName = slash == std::string::npos ? exe : exe.substr(slash + 1);
    }

    ZIPFileWriter zip(nullptr);
    if (!zip.isOpen() || !zip.addFile(state.dumpPath, "dump.dmp", ZIP_LEVEL))
    {
        state.valid = false;
        return;
    }
    std::string diagnostics;
    if (collectSystemDiagnostics(diagnosticsTimeoutMs, diagnostics) && !diagnostics.empty() &&
        static_cast<int64_t>(diagnostics.size()) < MAX_DIAGNOSTICS_SIZE)
        addBytes(zip, diagnostics.data(), diagnostics.size(), "dxdiag.xml");
    const std::string systemInfo = buildSystemInfoText(state);
    addBytes(zip, systemInfo.data(), systemInfo.size(), "sysinfo.txt");

    for (const std::string& attachment : state.extraFiles)
    {
        std::string path = attachment;
        for (char& c : path)
            c = c == '\\' ? '/' : c;
        const std::string name = getAttachmentEntryName(path);
        if (name.empty() || getPathType(path.c_str()) != 1)
            continue;
        const int64_t size = getFileSize(path.c_str());
        if (size <= 0)
            continue;
        if (size < MAX_ATTACHMENT_SIZE)
        {
            zip.addFile(path.c_str(), name.c_str(), ZIP_LEVEL);
            continue;
        }
        std::vector<uint8_t> shortened;
        if (buildShortenedAttachment(path.c_str(), size, shortened))
            addBytes(zip, shortened.data(), shortened.size(), name.c_str());
    }
    if (!zip.close())
    {
        state.valid = false;
        return;
    }
    MemoryBufferedFile* memory = zip.getMemoryFile();
    if (memory == nullptr || memory->getData() == nullptr)
    {
        state.valid = false;
        return;
    }
    archive.assign(memory->getData(), memory->getData() + memory->getSize());
}

bool readScriptErrorReport(const char* path, std::string& out)
{
    if (path == nullptr || getPathType(path) != 1)
        return false;
    const int64_t size = getFileSize(path);
    if (size < 1 || size >= crash_report::MAX_SCRIPT_REPORT_SIZE)
        return false;
    uint8_t* data = nullptr;
    uint32_t length = 0;
    if (!readFile(path, data, length, 0))
        return false;
    out.assign(reinterpret_cast<const char*>(data), length);
    delete[] data;
    return length > 0;
}
