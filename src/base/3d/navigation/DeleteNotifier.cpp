#include "base/3d/navigation/DeleteNotifier.h"

#include <algorithm>
#include <utility>

DeleteNotifier::~DeleteNotifier()
{
    // The list is taken out first: a listener that unregisters itself from onDeleted then works on
    // the empty list and cannot disturb the loop.
    std::vector<IDeleteListener*> toTell = std::move(listeners);
    listeners.clear();
    for (IDeleteListener* listener : toTell)
        listener->onDeleted(this);
}

void DeleteNotifier::removeListener(IDeleteListener* listener)
{
    auto it = std::find(listeners.begin(), listeners.end(), listener);
    if (it != listeners.end())
        listeners.erase(it);
}
