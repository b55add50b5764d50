#pragma once
// The editor's progress reporter: a modal progress display that long operations drive. The main
// window implements it; operations take it as a pointer that may be none.
#include <cstdint>

class IProgress
{
public:
    virtual ~IProgress() = default;
    // Opens the display with the range 0..maximum; texts are UTF-8.
    virtual void begin(uint32_t maximum, const char* title, const char* message, int pulse, bool canAbort) = 0;
    // Shows the message and moves to index; false when the user asked to abort.
    virtual bool update(const char* message, uint32_t index) = 0;
    virtual void end() = 0;
};
