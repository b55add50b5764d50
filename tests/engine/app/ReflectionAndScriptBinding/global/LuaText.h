#pragma once
// Script text for the engine script tests.
#include <string>

namespace testutil
{
// A long Lua string literal of the text, which needs no escaping (paths, quotes, backslashes).
inline std::string luaText(const std::string& text)
{
    return "[==[" + text + "]==]";
}
}
