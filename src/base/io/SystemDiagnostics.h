#pragma once
// The machine description that Windows' DirectX diagnostic tool writes, gathered from the Linux
// sources: uname, os-release, /proc/cpuinfo, /proc/meminfo, and the output of lspci and
// "vulkaninfo --summary" where those programs are installed. The crash reporter attaches it.
#include <cstdint>
#include <string>

// Writes the description as an XML document into out, one Source element per source in the order
// above. The programs run as children with the time that is left of timeoutMs; when the time runs
// out the running child is killed and the result is false (out is then incomplete).
bool collectSystemDiagnostics(uint32_t timeoutMs, std::string& out);
