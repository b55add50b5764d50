#include <gtest/gtest.h>

#include "base/scripting/lua/ScriptArgumentValue.h"

TEST(ScriptArgumentValue, DeepCopiesOwnTheirTextsAndNestedArrays)
{
    char text[] = "hello";
    ScriptArgumentValue inner[2];
    inner[0].type = ScriptArgumentValue::TYPE_TEXT;
    inner[0].text = text;
    inner[1].type = 1;
    inner[1].bits = 42;
    ScriptArgumentValue array;
    array.type = ScriptArgumentValue::TYPE_ARRAY;
    array.count = 2;
    array.elements = inner;
    ScriptArgumentValue::makeDeepCopy(array);
    ASSERT_NE(array.elements, inner);
    ASSERT_NE(array.elements[0].text, text);
    text[0] = 'j';
    EXPECT_STREQ(array.elements[0].text, "hello");
    EXPECT_EQ(array.elements[1].bits, 42u);
    delete[] array.elements[0].text;
    delete[] array.elements;

    ScriptArgumentValue none;
    none.type = ScriptArgumentValue::TYPE_TEXT;
    none.text = nullptr;
    ScriptArgumentValue::makeDeepCopy(none);
    EXPECT_EQ(none.text, nullptr);
}
