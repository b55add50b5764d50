#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/io/XmlAttributes.h"

TEST(XmlAttributesTest, ValuesReadAsTheirSyntaxGives)
{
    const char* attributes[] = {"flag",  "TRUE",  "one",   "1",       "hex",   "0x1F",   "blankUInt", " 12",
                                "minus", "-3",    "float", "-1.25e-3", "junk", "abc",    "list",      "1;2;;4",
                                "names", "a; b;c", "bin",  "0b101",   "Case",  "upper",  nullptr};

    bool flag = false;
    EXPECT_TRUE(getXmlBoolAttribute(attributes, "flag", flag));
    EXPECT_TRUE(flag);
    EXPECT_TRUE(getXmlBoolAttribute(attributes, "one", flag));
    EXPECT_FALSE(flag) << "only \"true\" is true";
    EXPECT_FALSE(getXmlBoolAttribute(attributes, "absent", flag));
    EXPECT_TRUE(getXmlBoolAttributeOr(attributes, "absent", true));

    struct UIntCase
    {
        const char* name;
        uint32_t value;
    };
    const UIntCase uints[] = {{"one", 1}, {"hex", 31}, {"bin", 5}, {"blankUInt", 0}, {"minus", 0}};
    for (const UIntCase& c : uints)
    {
        uint32_t value = 99;
        EXPECT_TRUE(getXmlUIntAttribute(attributes, c.name, value));
        EXPECT_EQ(value, c.value) << c.name;
    }
    uint32_t untouched = 99;
    EXPECT_FALSE(getXmlUIntAttribute(attributes, "absent", untouched));
    EXPECT_EQ(untouched, 99u);

    float value = 5.0f;
    EXPECT_TRUE(getXmlFloatAttribute(attributes, "float", value));
    EXPECT_FLOAT_EQ(value, -1.25e-3f);
    EXPECT_TRUE(getXmlFloatAttribute(attributes, "junk", value));
    EXPECT_EQ(value, 0.0f);

    float list[5] = {9, 9, 9, 9, 9};
    EXPECT_EQ(getXmlFloatListAttribute(attributes, "list", list, 5, ';'), 4u);
    EXPECT_EQ(list[0], 1.0f);
    EXPECT_EQ(list[3], 4.0f);
    EXPECT_EQ(list[4], 9.0f);

    std::vector<std::string> names;
    EXPECT_TRUE(getXmlStringListAttribute(attributes, "names", names));
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));

    EXPECT_EQ(findXmlAttribute(attributes, "case"), nullptr) << "names compare with their letter case";
    EXPECT_STREQ(findXmlAttribute(attributes, "Case"), "upper");
    EXPECT_EQ(findXmlAttribute(nullptr, "x"), nullptr);
}
