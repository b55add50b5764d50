#include "base/scripting/lua/ScriptArgumentValue.h"

#include <cstring>

void ScriptArgumentValue::makeDeepCopy(ScriptArgumentValue& value)
{
    if (value.type == TYPE_TEXT)
    {
        if (value.text != nullptr)
        {
            const size_t length = std::strlen(value.text);
            char* copy = new char[length + 1];
            std::memcpy(copy, value.text, length + 1);
            value.text = copy;
        }
        return;
    }
    if (value.type == TYPE_ARRAY && value.count != 0 && value.elements != nullptr)
    {
        const ScriptArgumentValue* source = value.elements;
        ScriptArgumentValue* copy = new ScriptArgumentValue[value.count];
        for (uint32_t i = 0; i < value.count; ++i)
        {
            copy[i].type = 0;
            copy[i] = source[i];
            makeDeepCopy(copy[i]);
        }
        value.elements = copy;
    }
}
