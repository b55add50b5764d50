#pragma once
// Platform notifications of the signed-in user and of the application's run state. Listeners are
// not deleted through these interfaces.
class SysUtilBase
{
public:
    class IUserChangedListener
    {
    public:
        virtual void onUserChanged() = 0;

    protected:
        ~IUserChangedListener() = default;
    };

    class IAppRunStateListener
    {
    public:
        virtual void onAppSuspended() = 0;
        virtual void onAppResumed() = 0;

    protected:
        ~IAppRunStateListener() = default;
    };
};
