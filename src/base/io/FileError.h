#pragma once
// The system's reason for the last failed write to disk on this thread: the errno of the open,
// write, flush or rename that failed, kept by the file layer the way the C library keeps errno, so
// that a saver that only hears "false" can tell the user why ("No such file or directory" when the
// target folder is missing). Reads never set it. A saver clears it when it starts and appends
// suffix() to its failure message.
#include <string>

namespace FileError
{
void set(int error);
void clear();
// 0 when no failed write was recorded since the last clear.
int get();
// The system's text of the recorded error; empty when none is recorded.
std::string describe();
// The system's text of an errno value; empty for 0.
std::string describe(int error);
// The separator followed by describe(), or nothing when no error is recorded.
std::string suffix(const char* separator);
}
