#pragma once
// Questions to the operating system about the machine and the user, and the byte-size text. Their
// texts appear in the start-up banner, statistics pages, crash and script-error reports and script
// results. Failures leave the output unchanged.
#include <cstdint>
#include <string>

// The login name of the user running the program.
bool getUserName(std::string& out);
// The operating system's name, kernel release, distribution and word size, for example
// "Linux 6.1.0-18-amd64 (Debian GNU/Linux 12 (bookworm)) 64-bit". Always produces a text.
void getOsVersionString(std::string& out);
// The processor's model name.
void getCpuName(std::string& out);
// The clock of the first processor in MHz (as the system reports it now); false when unknown.
bool getCpuClockMHz(uint32_t& out);
// The number of processors the operating system runs (at least 1).
uint32_t getProcessorCount();
// The machine's physical memory in bytes; 0 when it cannot be read.
uint64_t getTotalPhysicalMemory();
// The id of this process.
uint64_t getCurrentProcessId();
// True on a 64-bit x86 machine (the architecture the Windows build tests for).
bool is64BitWindows();
// Bytes the calling user may still write on the volume that holds path. False when it cannot be asked.
bool getDiskFreeSpace(const char* path, uint64_t& bytes);
// True when the block device under path is not rotational (a solid-state drive); false for spinning
// disks and for anything that is not backed by a block device the kernel describes.
bool isSSDVolume(const char* path);
// Seconds since 1970 (UTC) of the given local date and time. Out-of-range fields are normalised
// as mktime does (month 13 is January of the next year); daylight saving is that of the date.
int64_t makeLocalTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second);
// "%4.3f" of the count in bytes, kB, MB, GB or TB, dividing by 1000 with whole numbers each time.
std::string formatByteSize(uint64_t bytes);

// The text of getOsVersionString built from its sources: uname's system name, release and machine
// and the PRETTY_NAME of os-release (may be empty).
std::string buildOsVersionString(const char* systemName, const char* release, const char* machine,
                                 const std::string& prettyName);
