#include <gtest/gtest.h>

#include "base/3d/scene/UserAttributes.h"

TEST(UserAttributes, LookupsAreExactAndGetOrCreateKeepsTheType)
{
    UserAttributes attributes;
    attributes.getOrCreate("onCreate", UserAttributeValue::TYPE_SCRIPT_CALLBACK)->setString("init");
    EXPECT_EQ(attributes.find("oncreate"), nullptr);
    ASSERT_NE(attributes.find("onCreate"), nullptr);

    UserAttributeValue* speed = attributes.getOrCreate("speed", UserAttributeValue::TYPE_BOOLEAN);
    speed->value.boolean = 1;
    UserAttributeValue* again = attributes.getOrCreate("speed", UserAttributeValue::TYPE_INTEGER);
    EXPECT_EQ(again, speed);
    EXPECT_EQ(again->type, UserAttributeValue::TYPE_BOOLEAN);

    UserAttributeValue* fresh = attributes.getOrCreate("count", UserAttributeValue::TYPE_INTEGER);
    EXPECT_EQ(fresh->value.bits, 0u);

    EXPECT_TRUE(attributes.remove("onCreate"));
    EXPECT_FALSE(attributes.remove("onCreate"));
    EXPECT_EQ(attributes.size(), 2u);
}

TEST(UserAttributes, CopyFromIsDeepAndReplacesEverything)
{
    UserAttributes source;
    source.getOrCreate("name", UserAttributeValue::TYPE_STRING)->setString("crate");
    source.getOrCreate("mass", UserAttributeValue::TYPE_FLOAT)->value.number = 2.5f;
    source.getOrCreate("target", UserAttributeValue::TYPE_NODE_ID)->value.nodeId = 77;
    source.getOrCreate("empty", UserAttributeValue::TYPE_STRING);

    UserAttributes target;
    target.getOrCreate("stale", UserAttributeValue::TYPE_STRING)->setString("old");
    target.copyFrom(source);
    EXPECT_EQ(target.find("stale"), nullptr);
    ASSERT_EQ(target.size(), 4u);
    EXPECT_STREQ(target.find("name")->getString(), "crate");
    EXPECT_NE(target.find("name")->getString(), source.find("name")->getString());
    EXPECT_EQ(target.find("mass")->value.number, 2.5f);
    EXPECT_EQ(target.find("target")->value.nodeId, 77u);
    EXPECT_EQ(target.find("empty")->getString(), nullptr);

    // Copying a map onto itself keeps it.
    target.copyFrom(target);
    EXPECT_EQ(target.size(), 4u);

    UserAttributes empty;
    target.copyFrom(empty);
    EXPECT_TRUE(target.empty());
}
