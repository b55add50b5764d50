#include "base/scripting/lua/Value.h"

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "base/scripting/lua/MethodInvocation.h"

TEST(ScriptValue, ResetClearsTypesAndFlagsButLeavesPayloads)
{
    MethodInvocation invocation;
    std::memset(&invocation, 0xAB, sizeof(invocation));
    invocation.reset();
    for (const Value& value : invocation.arguments)
    {
        EXPECT_EQ(value.type, Value::VoidType);
        EXPECT_EQ(value.owned, 0u);
        EXPECT_EQ(value.count, 0u);
        EXPECT_EQ(value.data.raw, 0xABABABABABABABABull);
    }
    for (const Value& value : invocation.results)
    {
        EXPECT_EQ(value.type, Value::VoidType);
        EXPECT_EQ(value.count, 0u);
    }
}

TEST(ScriptValue, OwnedAndCountShareAWordWithoutDisturbingEachOther)
{
    Value value{};
    value.owned = 1;
    value.count = Value::MAX_COUNT;
    EXPECT_EQ(value.owned, 1u);
    value.count = 5;
    EXPECT_EQ(value.owned, 1u);
    value.owned = 0;
    EXPECT_EQ(value.count, 5u);
}

TEST(ScriptValue, ToBoolFollowsTheTypeOrFallsBackToTheDefault)
{
    ScriptObjectHandle live{&live, "Foo"};
    ScriptObjectHandle destroyed{nullptr, "Foo"};
    int target = 0;
    ScriptReference reference{1, 1};
    struct Case
    {
        const char* label;
        Value value;
        bool withDefaultFalse;
        bool withDefaultTrue;
    };
    auto make = [](auto setter) {
        Value v{};
        setter(v);
        return v;
    };
    const Case cases[] = {
        {"int 0", make([](Value& v) { v.setInt(0); }), false, false},
        {"int -1", make([](Value& v) { v.setInt(-1); }), true, true},
        {"uint 7", make([](Value& v) { v.setUInt(7); }), true, true},
        {"bool true", make([](Value& v) { v.setBool(true); }), true, true},
        {"bool false", make([](Value& v) { v.setBool(false); }), false, false},
        {"float -0", make([](Value& v) { v.setFloat(-0.0f); }), false, false},
        {"float NaN", make([](Value& v) { v.setFloat(std::nanf("")); }), false, false},
        {"double 0.5", make([](Value& v) { v.setDouble(0.5); }), true, true},
        {"pointer", make([&](Value& v) { v.setPointer(&target); }), true, true},
        {"null pointer", make([](Value& v) { v.setPointer(nullptr); }), false, false},
        {"reference", make([&](Value& v) { v.setObject(&reference); }), true, true},
        {"live object", make([&](Value& v) { v.setClass(&live); }), true, true},
        {"destroyed object", make([&](Value& v) { v.setClass(&destroyed); }), false, false},
        {"null object", make([](Value& v) { v.setClass(nullptr); }), false, false},
        {"string", make([](Value& v) { v.setString("true"); }), false, true},
        {"void", make([](Value& v) { v.setVoid(); }), false, true},
        {"int array", make([](Value& v) { v.setArray(Value::IntArrayType, nullptr, 3, false); }), false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.value.toBool(false), c.withDefaultFalse);
        EXPECT_EQ(c.value.toBool(true), c.withDefaultTrue);
    }
}

TEST(ScriptValue, DeclarationsFillArgumentsThenResults)
{
    static const MethodDeclaration declaration({Value::IntType, Value::StringType}, {Value::BoolType});
    EXPECT_EQ(declaration.numArguments, 2u);
    EXPECT_EQ(declaration.numResults, 1u);
    EXPECT_EQ(declaration.types[0], Value::IntType);
    EXPECT_EQ(declaration.types[1], Value::StringType);
    EXPECT_EQ(declaration.types[2], Value::VoidType);
    EXPECT_EQ(declaration.types[17], Value::BoolType);
    EXPECT_EQ(declaration.getResultTypes()[0], Value::BoolType);
    EXPECT_STREQ(Value::getTypeName(Value::ObjectType), "Table");
    EXPECT_STREQ(Value::getTypeName(Value::VoidType), "Nil");
}
