#include "base/io/FileError.h"

#include <cstring>

namespace file_error_detail
{
thread_local int lastError = 0;
}

namespace FileError
{
void set(int error)
{
    file_error_detail::lastError = error;
}

void clear()
{
    file_error_detail::lastError = 0;
}

int get()
{
    return file_error_detail::lastError;
}

std::string describe()
{
    return describe(file_error_detail::lastError);
}

std::string describe(int error)
{
    if (error == 0)
        return std::string();
    char buffer[256];
    // The GNU form: the text may be a static string rather than the buffer.
    return strerror_r(error, buffer, sizeof(buffer));
}

std::string suffix(const char* separator)
{
    const std::string text = describe();
    return text.empty() ? text : separator + text;
}
}
