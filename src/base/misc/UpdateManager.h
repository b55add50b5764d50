#pragma once
// The per-frame update list. Objects that need a call every frame register here; the engine's
// frame step runs the pass once per frame on the main thread. Registration may happen on any thread
// and from inside an update call: the lock is released around every call and the running index
// is corrected on removal, so the pass neither skips nor repeats an object.
#include <cstdint>
#include <vector>

#include "base/misc/CriticalSection.h"

class Updateable
{
public:
    virtual ~Updateable() = default;
    virtual void update(float frameMilliseconds) = 0;

    // 0 while in the regular list, 1 while in the one-shot list.
    uint8_t mUpdateListMarker = 0;
};

class UpdateManager
{
public:
    static UpdateManager& getInstance();

    // Appends to the regular list; an object added twice is updated twice.
    void addUpdateable(Updateable* object);
    // Appends to the one-shot list, which is run by the next pass and then emptied.
    void addOneShotUpdateable(Updateable* object);
    // Removes the first occurrence from the list the object's marker names; unknown objects are
    // ignored. Every object removes itself before it is destroyed (the manager owns none).
    void removeUpdateable(Updateable* object);
    void updateAll(float frameMilliseconds);

    uint32_t getNumUpdateables();

private:
    UpdateManager() = default;
    static void removeFrom(std::vector<Updateable*>& list, uint32_t& runningIndex, Updateable* object);

    std::vector<Updateable*> mRegular;
    std::vector<Updateable*> mOneShot;
    CriticalSection mLock;
    uint32_t mRegularIndex = 0;
    uint32_t mOneShotIndex = 0;
};
