#pragma once
// Names a code writer has taken in one generated program. Asking for a wanted name gives it back
// the first time and with a counter suffix ("_1", "_2", ...) afterwards; trailing digits (and an
// underscore before them) are dropped first, so tmp, tmp7 and tmp_7 all share the base "tmp".
// Entries and names live in the thread's current compiler arena, which must be pushed.
#include <cstdint>

#include "base/3d/shader/ArenaAllocator.h"
#include "base/3d/shader/SmallBuffer.h"
#include "base/misc/SmallVector.h"

class UniqueNameSet
{
public:
    // A name that was not handed out before; records it.
    SmallBuffer makeUnique(const char* wanted);
    void clear() { mEntries.clear(); }
    uint32_t getNumEntries() const { return mEntries.size(); }

private:
    struct Entry
    {
        const char* name; // in the arena
        uint32_t length;
        uint32_t hash;
        uint32_t useCount;
    };
    SmallVector<Entry, 32, SmallVectorArenaAllocator> mEntries;
};
