#pragma once
// Fans the keyboard and pointer events of the window the engine renders to out to registered
// listeners (the editor's viewport owns one and feeds it). Used on the user-interface thread only.
#include <cstddef>
#include <cstdint>
#include <vector>

// Receives the events of an InputEventManager.
class IInputEventListener
{
public:
    virtual ~IInputEventListener() = default;
    // key: key code; value: the character; modifiers: shift 3, control 192, alt 768 added
    // together; pressed: 1 press, 0 release; extra: the raw key code. True when handled.
    virtual bool onKeyEvent(uint16_t key, uint32_t value, uint32_t modifiers, int32_t pressed, int32_t extra) = 0;
    // x, y: position in window units 0 to 1, y counted from the bottom; flag 1 for a button
    // press; b: the button (0 left, 1 right, 2 middle, 3 other).
    virtual bool onPointerEvent(float x, float y, uint8_t flag, int32_t a, int32_t b) = 0;
};

class InputEventManager
{
public:
    InputEventManager() = default;
    virtual ~InputEventManager() = default;

    // Appends the listener (it may be added more than once; it then gets every event once per
    // registration). With sendCurrentState and a known pointer, it gets the pointer position now.
    virtual void addListener(IInputEventListener* listener, bool sendCurrentState);
    // Removes every registration of the listener, keeping the order of the others.
    virtual void removeListener(IInputEventListener* listener);

    // Every listener in registration order; the result of the last call, false without listeners.
    bool dispatchPointerEvent(float x, float y, uint8_t flag, int32_t a, int32_t b);
    // Listeners in registration order until one handles the event; whether one did.
    bool dispatchKeyEvent(uint16_t key, uint32_t value, uint32_t modifiers, int32_t pressed, int32_t extra);

    // The owner's record of the last pointer position, in window units.
    void setPointerPosition(float x, float y);
    bool isPointerKnown() const { return mPointerKnown; }
    size_t getNumListeners() const { return mListeners.size(); }

private:
    std::vector<IInputEventListener*> mListeners;
    bool mPointerKnown = false;
    float mPointerX = 0.0f;
    float mPointerY = 0.0f;
};
