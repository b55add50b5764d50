#pragma once
// The reporter's command line: "-app N -version V -revision R -exe P -dump D -- attachments..." for a
// crash, "-lua report.json" in place of -exe and -dump for a script error, "-gpuCrash list" and "-send".
#include <cstdint>

// The argument that follows the first argument equal to name (exactly) that has a follower; null
// when there is none. Whatever follows counts, another switch too.
const char* getArgValue(int argc, char** argv, const char* name);
// The value of -app read as a decimal integer from its leading characters; 0 when absent or not a number.
int32_t getAppId(int argc, char** argv);
bool hasSendSwitch(int argc, char** argv);
// The arguments after the first "--": first index and count (count 0 when there is none).
void getExtraFiles(int argc, char** argv, int& first, int& count);
