#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "base/io/JsonValue.h"

namespace json_value_test
{
std::string write(const JsonValue& value, uint32_t flags)
{
    std::ostringstream out;
    JsonValue::write(value, out, flags, 0);
    return out.str();
}
}

TEST(JsonValue, CompactObjectsEscapeStrings)
{
    JsonValue* root = JsonValue::makeObject();
    JsonValue::addStringMember(*root->getObject(), "message", "say \"hi\"\x01\\\n\t");
    const std::string text = json_value_test::write(*root, JsonValue::WRITE_COMPACT);
    EXPECT_EQ(text, "{\"message\":\"say \\\"hi\\\"\\u0001\\\\\\n\\t\"}");
    delete root;
}

TEST(JsonValue, PrettyOutputNestsByTwoBlanks)
{
    JsonValue* root = JsonValue::makeObject();
    JsonValue* list = JsonValue::makeArray();
    list->getArray()->push_back(JsonValue::makeNumber(1234567, JsonValue::KIND_DOUBLE));
    list->getArray()->push_back(JsonValue::makeBool(true));
    list->getArray()->push_back(JsonValue::makeObject());
    list->getArray()->push_back(JsonValue::makeArray());
    list->getArray()->push_back(new JsonValue());
    JsonValue::addMember(*root->getObject(), "list", list);
    EXPECT_EQ(json_value_test::write(*root, 0),
              "{\n  \"list\":[\n    1.23457e+06,\n    true,\n    {},\n    [],\n    null\n  ]\n}");
    delete root;
}

TEST(JsonValue, NumbersPrintByKindAndAnnotation)
{
    struct Case
    {
        double value;
        JsonValue::NumberKind kind;
        uint32_t flags;
        const char* expected;
    };
    const Case cases[] = {
        {7, JsonValue::KIND_UINT, JsonValue::WRITE_ANNOTATE, "(uint)7"},
        {-3.9, JsonValue::KIND_INT, 0, "-3"},
        {1e19, JsonValue::KIND_ULONG, 0, "10000000000000000000"},
        {-5, JsonValue::KIND_LONG, 0, "-5"},
        {0.5, JsonValue::KIND_NONE, JsonValue::WRITE_ANNOTATE, "0.5"},
    };
    for (const Case& c : cases)
    {
        JsonValue* v = JsonValue::makeNumber(c.value, c.kind);
        EXPECT_EQ(json_value_test::write(*v, c.flags), c.expected);
        delete v;
    }
}

TEST(JsonValue, ScalarsFirstAndDeepCopiesIncludingOwnSubtree)
{
    JsonValue* root = JsonValue::makeObject();
    JsonValue* inner = JsonValue::makeObject();
    JsonValue::addStringMember(*inner->getObject(), "s", "v");
    JsonValue::addMember(*root->getObject(), "o", inner);
    JsonValue::addStringMember(*root->getObject(), "a", "1");
    const std::string text = json_value_test::write(*root, JsonValue::WRITE_COMPACT | JsonValue::WRITE_SCALARS_FIRST);
    EXPECT_EQ(text, "{\"a\":\"1\",\"o\":{\"s\":\"v\"}}");

    JsonValue* copy = JsonValue::clone(*root);
    EXPECT_EQ(json_value_test::write(*copy, JsonValue::WRITE_COMPACT | JsonValue::WRITE_SCALARS_FIRST), text);
    root->assign(*root->getObject()->at("o"));
    EXPECT_EQ(json_value_test::write(*root, JsonValue::WRITE_COMPACT), "{\"s\":\"v\"}");
    delete copy;
    delete root;
}
