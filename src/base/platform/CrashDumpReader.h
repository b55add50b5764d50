#pragma once
// Reads the dump file that the crash handler writes (layout in CrashDumpFormat.h) back into its
// parts: the header, the crashing thread's registers, frames and stack memory, and the module map
// with the build IDs the process had loaded. Wreckscribe unwinds the crash from these.
#include <cstdint>
#include <string>
#include <vector>

#include "base/platform/CrashDumpFormat.h"

namespace crash_dump
{
// One line of /proc/self/maps at the crash.
struct DumpMapping
{
    uint64_t start = 0;
    uint64_t end = 0;
    uint64_t fileOffset = 0;
    bool readable = false;
    bool executable = false;
    // As the kernel printed it; empty for anonymous memory, "[stack]" and the like for special ones.
    std::string path;
};

// A file mapped into the process from its start: an executable or a library (or a data file).
struct DumpModule
{
    // The file's path without the kernel's " (deleted)" mark.
    std::string path;
    // The start of its mapping of file offset 0.
    uint64_t base = 0;
    // The end of its last mapping.
    uint64_t end = 0;
    // Empty when the dump has no build ID for it.
    std::vector<uint8_t> buildId;
    bool mainExecutable = false;
};

struct DumpFrame
{
    uint64_t instruction = 0;
    uint64_t stack = 0;
};

struct CrashDump
{
    uint32_t signal = 0;
    int32_t signalCode = 0;
    uint64_t faultAddress = 0;
    uint32_t processId = 0;
    uint32_t threadId = 0;
    uint64_t time = 0;
    uint32_t applicationId = 0;
    uint32_t machine = 0;
    std::string version;
    std::string revision;
    std::string programPath;
    // REGISTER_COUNT values in the kernel's order; empty when the dump has none.
    std::vector<uint64_t> registers;
    // The in-process unwinder's frames of the crashing thread.
    std::vector<DumpFrame> frames;
    bool hasFrames = false;
    // Stack memory of the crashing thread from stackStart upward.
    uint64_t stackStart = 0;
    std::vector<uint8_t> stack;
    std::vector<DumpMapping> mappings;
    std::vector<DumpModule> modules;
    // The dump ends with its END record (a cut-short dump holds what came before).
    bool complete = false;

    // The mapping that holds the address; null when none does.
    const DumpMapping* findMapping(uint64_t address) const;
    // The module whose file holds the address; null for anonymous and special memory.
    const DumpModule* findModule(uint64_t address) const;
    // Reads 8 bytes of the recorded stack; false outside it.
    bool readStack(uint64_t address, uint64_t& value) const;
};

// Parses a whole dump. False when the bytes are not a dump (magic, version, header size) or a
// record's payload is malformed; records past a cut end are left out.
bool parseCrashDump(const uint8_t* data, size_t size, CrashDump& out);
// Reads and parses the dump file; false also when it is larger than maxSize bytes or unreadable.
bool readCrashDump(const char* path, uint64_t maxSize, CrashDump& out);
// The modules of a maps text, each with the extent of its mappings.
void parseDumpMappings(const std::string& text, std::vector<DumpMapping>& mappings);
void buildDumpModules(const std::vector<DumpMapping>& mappings, std::vector<DumpModule>& modules);
}
