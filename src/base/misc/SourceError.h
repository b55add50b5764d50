#pragma once
// Reports of internal consistency failures with their category, message, optional detail (such as
// the failing call's source text) and the source file and line of the check.

// Prints "<category>: <message>\n  <file> (<line>): <detail>" through the log hub's plain channel.
// Category, detail and file may be null.
void logSourceError(const char* category, const char* message, const char* detail, const char* file, int line);

// Ends the process at once, for failures after which the program cannot go on.
[[noreturn]] void fatalAbort();
