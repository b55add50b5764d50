#pragma once
// The crash signature that groups equal crashes at the crash service (sent as X-QS-StackHash): a
// SHA-256 over the crashing thread's frames in the program's own file (by name and offset), or over
// four fields of a graphics-device crash description. The high four bits of the first byte are not
// hash bits; they hold the quality of the value:
//   0  no frame had a module and an offset (only "?;" pieces, or nothing); all 32 bytes are zero
//      when no signature was made
//   1  no frame lies in the program: the first module name alone
//   2  program frames hashed, but some frame was not found through the thread's registers or
//      call-frame information (frame pointers, stack scanning, the in-process unwinder's list)
//   3  program frames hashed, every frame found through registers or call-frame information
//   4  the graphics-device crash description
#include <cstdint>
#include <string>
#include <vector>

namespace crash_dump
{
struct CrashDump;
}

constexpr size_t CRASH_SIGNATURE_SIZE = 32;
// A description larger than this is not read (it is a few hundred bytes when the editor writes it).
constexpr int64_t MAX_GPU_CRASH_DESCRIPTION_SIZE = 1000000;

// One frame of the crashing thread, innermost first.
struct CrashFrame
{
    // The file name of the module that holds the frame; empty when it lies in no mapped file.
    std::string module;
    // The instruction address minus the module's base; 0 without a module or an address.
    uint64_t offset = 0;
    // Found from the thread's registers or through call-frame information of a module file whose
    // build ID is the one the crashed process had loaded; false for every other way and for frames
    // without a module or an address.
    bool trusted = false;
    // The module is the program the crashed process was started from.
    bool executable = false;
    // The instruction address in the crashed process.
    uint64_t address = 0;
};

// The crashing thread's frames from the dump file: unwound again here with the call-frame
// information of the module files, or, when that cannot start, the frames the crash handler
// recorded. False when the dump is missing, larger than the dump limit, malformed, or holds no stack.
bool symbolizeCrashingThread(const char* dumpPath, std::vector<CrashFrame>& frames);
bool symbolizeCrashDump(const crash_dump::CrashDump& dump, std::vector<CrashFrame>& frames);
// The stack signature of the frames (qualities 0 to 3).
void computeStackHash(const std::vector<CrashFrame>& frames, uint8_t signature[CRASH_SIGNATURE_SIZE]);
// The signature of a graphics-device crash description (quality 4): its string members "detector",
// "gpuStatus", "shaderId" and "marker" (the last three "unknown" when missing or not strings). The
// signature stays as it was when the path is empty, the file is unreadable, too large or no JSON
// object, or "detector" is not a string.
void computeGpuCrashHash(const std::string& path, uint8_t signature[CRASH_SIGNATURE_SIZE]);
// 64 lower-case hexadecimal digits and a NUL.
void hashToHex(const uint8_t signature[CRASH_SIGNATURE_SIZE], char text[CRASH_SIGNATURE_SIZE * 2 + 1]);
