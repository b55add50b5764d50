#pragma once
// Words the generated target text must never use as identifiers: keywords the target compiler's
// front end reserves, the target language's keywords, object and type names, and its intrinsic
// function names. A QiSL program may legally name a variable like one of them; the code writers
// take every word here in their unique-name set first, so such a variable is renamed.
#include <cstdint>

#include "base/3d/shader/SmallBuffer.h"
#include "base/misc/SmallVector.h"

// An insertion-ordered set of texts with their hashes, for small sets read in order. Keys hold
// their terminating zero and are hashed with it.
class HashedStringSet
{
public:
    HashedStringSet() = default;
    ~HashedStringSet();
    HashedStringSet(const HashedStringSet&) = delete;
    HashedStringSet& operator=(const HashedStringSet&) = delete;

    // The entry of an equal key and false, or the key appended and true.
    uint32_t insert(const HeapSmallBuffer& key, bool& added);
    uint32_t insert(const char* text, bool& added);
    uint32_t size() const { return mHashes.size(); }
    const char* operator[](uint32_t index) const { return mKeys[index]; }
    uint32_t hashAt(uint32_t index) const { return mHashes[index]; }

    // The first byte, then per further byte (the terminating zero included) h ^= h << 13;
    // h ^= h >> 17; h ^= (h << 5) ^ byte.
    static uint32_t hash(const char* bytes, uint32_t count);

private:
    // Keys are copied once into heap texts owned by the set.
    SmallVector<const char*, 512> mKeys;
    SmallVector<uint32_t, 512> mHashes;
};

// The process-wide set, complete before any compile; read-only afterwards.
const HashedStringSet& getTargetReservedWords();
