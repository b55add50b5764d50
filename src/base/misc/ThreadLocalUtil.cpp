#include "base/misc/ThreadLocalUtil.h"

#include "base/misc/SourceError.h"

namespace ThreadLocalUtil
{
namespace
{
// The calling thread's list cell: a heap cell holding the first node (null when empty).
thread_local IThreadLocal** tThreadObjects = nullptr;
}

void createThreadCell()
{
    if (tThreadObjects == nullptr)
        tThreadObjects = new IThreadLocal*(nullptr);
}

bool hasThreadCell()
{
    return tThreadObjects != nullptr;
}

void addDeleterNode(IThreadLocal* node)
{
    if (tThreadObjects == nullptr || node == nullptr)
    {
        logSourceError("ThreadLocalUtil", "Per-thread object registered on a thread without a thread list",
                       "the object is never destroyed", __FILE__, __LINE__);
        delete node;
        return;
    }
    node->mNext = *tThreadObjects;
    *tThreadObjects = node;
}

void freeThreadObjects()
{
    IThreadLocal** cell = tThreadObjects;
    if (cell == nullptr)
        return;
    while (*cell != nullptr)
    {
        IThreadLocal* node = *cell;
        *cell = node->mNext;
        delete node;
    }
    tThreadObjects = nullptr;
    delete cell;
}
}
