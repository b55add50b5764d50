#include "base/platform/CrashDumpReader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace crash_dump_reader_detail
{
template <typename T>
T readValue(const uint8_t* data)
{
    T value;
    std::memcpy(&value, data, sizeof(T));
    return value;
}

// A cursor over one record's payload that refuses to read past it.
class PayloadReader
{
public:
    PayloadReader(const uint8_t* data, size_t size) : mData(data), mSize(size) {}

    template <typename T>
    bool read(T& value)
    {
        if (mSize - mAt < sizeof(T))
            return false;
        value = readValue<T>(mData + mAt);
        mAt += sizeof(T);
        return true;
    }
    bool readBytes(size_t count, const uint8_t*& out)
    {
        if (mSize - mAt < count)
            return false;
        out = mData + mAt;
        mAt += count;
        return true;
    }
    size_t left() const { return mSize - mAt; }

private:
    const uint8_t* mData;
    size_t mSize;
    size_t mAt = 0;
};

const char* const DELETED_MARK = " (deleted)";

std::string withoutDeletedMark(const std::string& path)
{
    const size_t length = std::strlen(DELETED_MARK);
    if (path.size() > length && path.compare(path.size() - length, length, DELETED_MARK) == 0)
        return path.substr(0, path.size() - length);
    return path;
}

bool parseHexField(const std::string& line, size_t& at, uint64_t& value)
{
    const size_t begin = at;
    value = 0;
    for (; at < line.size(); ++at)
    {
        const char c = line[at];
        uint64_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint64_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<uint64_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<uint64_t>(c - 'A' + 10);
        else
            break;
        value = value * 16 + digit;
    }
    return at > begin && at - begin <= 16;
}

void skipField(const std::string& line, size_t& at)
{
    while (at < line.size() && line[at] == ' ')
        ++at;
    while (at < line.size() && line[at] != ' ')
        ++at;
}

// "start-end perms offset dev inode path"; false for a line of another form.
bool parseMappingLine(const std::string& line, crash_dump::DumpMapping& out)
{
    size_t at = 0;
    if (!parseHexField(line, at, out.start) || at >= line.size() || line[at++] != '-' ||
        !parseHexField(line, at, out.end) || out.end < out.start || at + 5 > line.size() || line[at] != ' ')
        return false;
    out.readable = line[at + 1] == 'r';
    out.executable = line[at + 3] == 'x';
    at += 5;
    if (at >= line.size() || line[at++] != ' ' || !parseHexField(line, at, out.fileOffset))
        return false;
    skipField(line, at);
    skipField(line, at);
    while (at < line.size() && line[at] == ' ')
        ++at;
    out.path = line.substr(at);
    return true;
}

bool parseModuleIds(const uint8_t* data, size_t size, std::vector<crash_dump::DumpModule>& modules)
{
    PayloadReader reader(data, size);
    uint32_t count = 0;
    if (!reader.read(count))
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        uint64_t base = 0;
        uint32_t flags = 0;
        uint32_t length = 0;
        const uint8_t* id = nullptr;
        if (!reader.read(base) || !reader.read(flags) || !reader.read(length) ||
            length > crash_dump::MAX_BUILD_ID_BYTES || !reader.readBytes(length, id))
            return false;
        for (crash_dump::DumpModule& module : modules)
        {
            if (module.base == base)
            {
                module.buildId.assign(id, id + length);
                module.mainExecutable = (flags & crash_dump::MODULE_FLAG_MAIN_EXECUTABLE) != 0;
            }
        }
    }
    return reader.left() == 0;
}
}

const crash_dump::DumpMapping* crash_dump::CrashDump::findMapping(uint64_t address) const
{
    for (const DumpMapping& mapping : mappings)
    {
        if (address >= mapping.start && address < mapping.end)
            return &mapping;
    }
    return nullptr;
}

const crash_dump::DumpModule* crash_dump::CrashDump::findModule(uint64_t address) const
{
    const DumpMapping* mapping = findMapping(address);
    if (mapping == nullptr || mapping->path.empty() || mapping->path[0] != '/')
        return nullptr;
    const std::string path = crash_dump_reader_detail::withoutDeletedMark(mapping->path);
    // A file mapped twice from its start is two modules; the address belongs to the nearer below it.
    const DumpModule* found = nullptr;
    for (const DumpModule& module : modules)
    {
        if (module.path == path && module.base <= address && address < module.end &&
            (found == nullptr || module.base > found->base))
            found = &module;
    }
    return found;
}

bool crash_dump::CrashDump::readStack(uint64_t address, uint64_t& value) const
{
    if (address < stackStart || address - stackStart > stack.size() || stack.size() - (address - stackStart) < 8)
        return false;
    std::memcpy(&value, stack.data() + (address - stackStart), 8);
    return true;
}

void crash_dump::parseDumpMappings(const std::string& text, std::vector<DumpMapping>& mappings)
{
    mappings.clear();
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        DumpMapping mapping;
        if (crash_dump_reader_detail::parseMappingLine(text.substr(start, end - start), mapping))
            mappings.push_back(std::move(mapping));
        start = end + 1;
    }
}

void crash_dump::buildDumpModules(const std::vector<DumpMapping>& mappings, std::vector<DumpModule>& modules)
{
    modules.clear();
    for (const DumpMapping& mapping : mappings)
    {
        if (mapping.path.empty() || mapping.path[0] != '/')
            continue;
        const std::string path = crash_dump_reader_detail::withoutDeletedMark(mapping.path);
        if (mapping.fileOffset == 0)
        {
            DumpModule module;
            module.path = path;
            module.base = mapping.start;
            module.end = mapping.end;
            modules.push_back(std::move(module));
            continue;
        }
        // The later segments of a file follow the mapping of its start.
        for (size_t i = modules.size(); i-- > 0;)
        {
            if (modules[i].path == path && modules[i].base <= mapping.start)
            {
                if (mapping.end > modules[i].end)
                    modules[i].end = mapping.end;
                break;
            }
        }
    }
}

bool crash_dump::parseCrashDump(const uint8_t* data, size_t size, CrashDump& out)
{
    using namespace crash_dump_reader_detail;
    out = CrashDump();
    if (data == nullptr || size < HEADER_SIZE || std::memcmp(data, MAGIC, sizeof(MAGIC)) != 0 ||
        readValue<uint32_t>(data + HEADER_VERSION) != FORMAT_VERSION)
        return false;
    const uint32_t headerSize = readValue<uint32_t>(data + HEADER_HEADER_SIZE);
    if (headerSize < HEADER_SIZE || headerSize > size)
        return false;
    out.signal = readValue<uint32_t>(data + HEADER_SIGNAL);
    out.signalCode = readValue<int32_t>(data + HEADER_SIGNAL_CODE);
    out.faultAddress = readValue<uint64_t>(data + HEADER_FAULT_ADDRESS);
    out.processId = readValue<uint32_t>(data + HEADER_PROCESS_ID);
    out.threadId = readValue<uint32_t>(data + HEADER_THREAD_ID);
    out.time = readValue<uint64_t>(data + HEADER_TIME);
    out.applicationId = readValue<uint32_t>(data + HEADER_APPLICATION_ID);
    out.machine = readValue<uint32_t>(data + HEADER_MACHINE);

    const uint8_t* moduleIds = nullptr;
    size_t moduleIdsSize = 0;
    size_t at = headerSize;
    while (size - at >= 8)
    {
        const uint32_t type = readValue<uint32_t>(data + at);
        const uint32_t payloadSize = readValue<uint32_t>(data + at + 4);
        at += 8;
        // A record cut by the end of the file: the process died while writing it.
        if (size - at < payloadSize)
            break;
        const uint8_t* payload = data + at;
        at += payloadSize;
        PayloadReader reader(payload, payloadSize);
        switch (type)
        {
        case RECORD_END:
            out.complete = true;
            break;
        case RECORD_VERSION:
            out.version.assign(reinterpret_cast<const char*>(payload), payloadSize);
            break;
        case RECORD_REVISION:
            out.revision.assign(reinterpret_cast<const char*>(payload), payloadSize);
            break;
        case RECORD_PROGRAM:
            out.programPath.assign(reinterpret_cast<const char*>(payload), payloadSize);
            break;
        case RECORD_REGISTERS:
            if (payloadSize != REGISTER_COUNT * 8)
                return false;
            out.registers.resize(REGISTER_COUNT);
            std::memcpy(out.registers.data(), payload, payloadSize);
            break;
        case RECORD_FRAMES:
        {
            uint32_t count = 0;
            if (!reader.read(count) || count > MAX_FRAMES || reader.left() != static_cast<size_t>(count) * 16)
                return false;
            out.frames.resize(count);
            for (DumpFrame& frame : out.frames)
            {
                reader.read(frame.instruction);
                reader.read(frame.stack);
            }
            out.hasFrames = true;
            break;
        }
        case RECORD_STACK:
            if (!reader.read(out.stackStart))
                return false;
            out.stack.assign(payload + 8, payload + payloadSize);
            break;
        case RECORD_MODULES:
            parseDumpMappings(std::string(reinterpret_cast<const char*>(payload), payloadSize), out.mappings);
            break;
        case RECORD_MODULE_IDS:
            moduleIds = payload;
            moduleIdsSize = payloadSize;
            break;
        default:
            // Records of later writers.
            break;
        }
        if (out.complete)
            break;
    }
    buildDumpModules(out.mappings, out.modules);
    if (moduleIds != nullptr)
    {
        if (!parseModuleIds(moduleIds, moduleIdsSize, out.modules))
            return false;
    }
    else
    {
        // A dump of a writer that did not record the modules' headers: the program is the file that
        // was started.
        for (DumpModule& module : out.modules)
            module.mainExecutable = !out.programPath.empty() && module.path == out.programPath;
    }
    return true;
}

bool crash_dump::readCrashDump(const char* path, uint64_t maxSize, CrashDump& out)
{
    out = CrashDump();
    if (path == nullptr)
        return false;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<uint64_t>(info.st_size) > maxSize)
    {
        ::close(fd);
        return false;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(info.st_size));
    size_t got = 0;
    while (got < bytes.size())
    {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    return got == bytes.size() && parseCrashDump(bytes.data(), bytes.size(), out);
}
