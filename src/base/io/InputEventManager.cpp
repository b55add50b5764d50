#include "base/io/InputEventManager.h"

#include <algorithm>

void InputEventManager::addListener(IInputEventListener* listener, bool sendCurrentState)
{
    if (listener == nullptr)
        return;
    mListeners.push_back(listener);
    if (sendCurrentState && mPointerKnown)
        listener->onPointerEvent(mPointerX, mPointerY, 0, 0, 0);
}

void InputEventManager::removeListener(IInputEventListener* listener)
{
    mListeners.erase(std::remove(mListeners.begin(), mListeners.end(), listener), mListeners.end());
}

// Listeners may add or remove listeners while they handle an event: dispatch walks the list as it
// was when the event came, skipping entries no longer registered, so a removed listener is never
// called afterwards and nobody is skipped.
namespace input_event_manager_detail
{
bool isStillRegistered(const std::vector<IInputEventListener*>& live, const std::vector<IInputEventListener*>& snapshot,
                       size_t index)
{
    if (index < live.size() && live[index] == snapshot[index] && live.size() == snapshot.size())
        return true;
    return std::find(live.begin(), live.end(), snapshot[index]) != live.end();
}
}

bool InputEventManager::dispatchPointerEvent(float x, float y, uint8_t flag, int32_t a, int32_t b)
{
    const std::vector<IInputEventListener*> snapshot = mListeners;
    bool result = false;
    for (size_t i = 0; i < snapshot.size(); ++i)
    {
        if (input_event_manager_detail::isStillRegistered(mListeners, snapshot, i))
            result = snapshot[i]->onPointerEvent(x, y, flag, a, b);
    }
    return result;
}

bool InputEventManager::dispatchKeyEvent(uint16_t key, uint32_t value, uint32_t modifiers, int32_t pressed,
                                         int32_t extra)
{
    const std::vector<IInputEventListener*> snapshot = mListeners;
    for (size_t i = 0; i < snapshot.size(); ++i)
    {
        if (input_event_manager_detail::isStillRegistered(mListeners, snapshot, i) &&
            snapshot[i]->onKeyEvent(key, value, modifiers, pressed, extra))
            return true;
    }
    return false;
}

void InputEventManager::setPointerPosition(float x, float y)
{
    mPointerKnown = true;
    mPointerX = x;
    mPointerY = y;
}
