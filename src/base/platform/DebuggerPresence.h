#pragma once
// Whether a native debugger traces this process, and a breakpoint that only fires under one. On
// Linux a tracer shows as a non-zero TracerPid in /proc/self/status; a trap signal in an untraced
// process would end it, so the breakpoint checks first.

// True when a debugger (or any other ptrace tracer) is attached; false when the status file cannot
// be read.
bool isDebuggerPresent();
// The TracerPid test on the text of a /proc/<pid>/status file: true when its TracerPid line holds a
// number other than 0; false when there is no such line.
bool statusTextShowsTracer(const char* statusText);
// Stops in the attached debugger (SIGTRAP); does nothing without one.
void debugBreakIfDebuggerPresent();
