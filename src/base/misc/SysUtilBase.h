#pragma once
// Platform notifications of the signed-in user and of the application's run state. Listeners are
// not deleted through these interfaces.
#include <cstdint>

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

    // A new copy of a profile file (a file of the user's profile that the platform keeps in step
    // between devices) arrived. data is null, or byteCount is 0, when only the reader must look
    // again; otherwise the listener stores the bytes at path first.
    class IProfileFileChangedListener
    {
    public:
        virtual void onProfileFileChanged(uint32_t profileFileId, const char* path, const uint8_t* data,
                                          uint32_t byteCount) = 0;

    protected:
        ~IProfileFileChangedListener() = default;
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
