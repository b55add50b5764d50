#pragma once
// The input object that is told when the application window loses or regains the focus, so it can
// drop held keys and buttons.
class IInputFocusTarget
{
public:
    virtual ~IInputFocusTarget() = default;
    virtual void setFocusLost(bool lost) = 0;
};
