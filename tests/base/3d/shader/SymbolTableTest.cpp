// Name lookup through the scope stack: which declaration a name means, where the search stopped,
// the ids insertion gives, functions by plain name, and the level of generic-function instances.
#include <string>

#include <gtest/gtest.h>

#include "base/3d/shader/ArenaAllocator.h"
#include "base/3d/shader/QislCompiler.h"
#include "base/3d/shader/QsTSymbol.h"
#include "base/3d/shader/SymbolLevel.h"
#include "base/3d/shader/SymbolTable.h"

namespace symbol_table_test
{
class SymbolTableTest : public ::testing::Test
{
protected:
    FullType full(const QsTType* type)
    {
        FullType t;
        t.compiler = &mStore;
        t.type = type;
        return t;
    }
    QsTVariable* variable(const char* name, uint32_t base = QsTType::BASE_FLOAT)
    {
        return newInArena<QsTVariable>(mArena, name, full(mStore.getScalarType(base)), mArena);
    }
    QsTFunction* function(const char* name, uint32_t parameterBase)
    {
        QsTFunction* f = newInArena<QsTFunction>(mArena, name, full(mStore.getScalarType(QsTType::BASE_VOID)), 0, mArena);
        QsTParameter parameter;
        parameter.type = full(mStore.getScalarType(parameterBase));
        f->appendParameter(parameter);
        return f;
    }
    struct Found
    {
        QsTSymbol* symbol;
        bool inOutermost;
        bool inInnermost;
    };
    Found find(const char* name)
    {
        Found found{nullptr, false, false};
        found.symbol = mTable.find(name, &found.inOutermost, &found.inInnermost);
        return found;
    }

    ArenaAllocator mArena{8192};
    ArenaScope mScope{&mArena};
    QislCompiler mStore;
    SymbolTable mTable{mArena};
};

TEST_F(SymbolTableTest, TheInnermostDeclarationWinsAndTheFlagsTellWhereItWas)
{
    mTable.pushLevel(mArena); // built-in declarations
    QsTVariable* outer = variable("light");
    QsTVariable* builtinOnly = variable("time");
    ASSERT_TRUE(mTable.insert(outer));
    ASSERT_TRUE(mTable.insert(builtinOnly));
    mTable.pushLevel(mArena); // the program
    mTable.pushLevel(mArena); // a block
    QsTVariable* inner = variable("light", QsTType::BASE_HALF);
    ASSERT_TRUE(mTable.insert(inner));

    struct Case
    {
        const char* name;
        QsTSymbol* symbol;
        bool inOutermost;
        bool inInnermost;
    };
    const Case blockCases[] = {
        {"light", inner, false, true},
        {"time", builtinOnly, true, false},
        {"missing", nullptr, true, false},
    };
    for (const Case& c : blockCases)
    {
        Found found = find(c.name);
        EXPECT_EQ(found.symbol, c.symbol) << c.name;
        EXPECT_EQ(found.inOutermost, c.inOutermost) << c.name;
        EXPECT_EQ(found.inInnermost, c.inInnermost) << c.name;
    }

    // One level deeper the block's declaration is no longer in the innermost level.
    mTable.pushLevel(mArena);
    Found deeper = find("light");
    EXPECT_EQ(deeper.symbol, inner);
    EXPECT_FALSE(deeper.inInnermost);
    EXPECT_FALSE(deeper.inOutermost);

    // Closing the blocks uncovers the outer declaration again.
    mTable.popLevel();
    mTable.popLevel();
    EXPECT_EQ(find("light").symbol, outer);
    EXPECT_EQ(mTable.find("light"), outer);
}

TEST_F(SymbolTableTest, WithOneLevelAMissingNameIsInTheInnermostToo)
{
    Found none = find("x");
    EXPECT_EQ(none.symbol, nullptr);
    EXPECT_TRUE(none.inOutermost);
    EXPECT_FALSE(none.inInnermost);
    EXPECT_FALSE(mTable.insert(variable("x")));

    mTable.pushLevel(mArena);
    Found single = find("x");
    EXPECT_EQ(single.symbol, nullptr);
    EXPECT_TRUE(single.inOutermost);
    EXPECT_TRUE(single.inInnermost);
    QsTVariable* x = variable("x");
    mTable.insert(x);
    Found found = find("x");
    EXPECT_EQ(found.symbol, x);
    EXPECT_TRUE(found.inOutermost);
    EXPECT_TRUE(found.inInnermost);
}

TEST_F(SymbolTableTest, InsertionNumbersSymbolsAcrossLevels)
{
    mTable.pushLevel(mArena);
    QsTVariable* a = variable("a");
    QsTVariable* b = variable("b");
    EXPECT_EQ(a->id, 0u);
    EXPECT_TRUE(mTable.insert(a));
    EXPECT_TRUE(mTable.insert(b));
    mTable.pushLevel(mArena);
    QsTVariable* c = variable("c");
    QsTVariable* again = variable("c");
    EXPECT_TRUE(mTable.insert(c));
    // A refused insertion still uses up an id.
    EXPECT_FALSE(mTable.insert(again));
    QsTVariable* d = variable("d");
    EXPECT_TRUE(mTable.insert(d));
    EXPECT_EQ(a->id, 1u);
    EXPECT_EQ(b->id, 2u);
    EXPECT_EQ(c->id, 3u);
    EXPECT_EQ(again->id, 4u);
    EXPECT_EQ(d->id, 5u);
    EXPECT_EQ(mTable.getNextSymbolId(), 5u);

    // A compile continues the numbering of the built-in declarations.
    SymbolTable compile(mArena);
    compile.setNextSymbolId(mTable.getNextSymbolId());
    compile.pushLevel(mArena);
    QsTVariable* e = variable("e");
    compile.insert(e);
    EXPECT_EQ(e->id, 6u);
}

TEST_F(SymbolTableTest, FunctionsByMangledNameAndByPlainName)
{
    mTable.pushLevel(mArena);
    QsTVariable* shadowing = variable("sample");
    QsTFunction* byFloat = function("sample", QsTType::BASE_FLOAT);
    QsTFunction* byInt = function("sample", QsTType::BASE_INT);
    SymbolLevel* level = mTable.getTopLevel();
    ASSERT_TRUE(level->insert(shadowing));
    ASSERT_TRUE(level->insert(byFloat));
    ASSERT_TRUE(level->insert(byInt));

    // The first function of the name, not the variable declared before it.
    EXPECT_EQ(level->findFunction("sample"), byFloat);
    EXPECT_EQ(level->findFunction("sampl"), nullptr);
    EXPECT_EQ(level->findFunction("sample_int_"), nullptr);
    // By name: the variable; by mangled name: each overload.
    EXPECT_EQ(level->find("sample"), shadowing);
    EXPECT_EQ(level->find("sample_int_"), byInt);
    EXPECT_EQ(mTable.find("sample_float_"), byFloat);

    // A definition replaces its prototype: the prototype leaves the scope, the others keep their order.
    level->remove("sample_float_");
    EXPECT_EQ(level->findFunction("sample"), byInt);
    EXPECT_EQ(level->find("sample_float_"), nullptr);
    level->remove("sample_float_");
    EXPECT_EQ(level->size(), 2u);
}

TEST_F(SymbolTableTest, InstancesLiveBesideTheStack)
{
    mTable.pushLevel(mArena);
    SymbolLevel* instances = mTable.getInstanceLevel();
    ASSERT_NE(instances, nullptr);
    QsTFunction* instance = function("blend", QsTType::BASE_HALF);
    instance->uniqueName = "blend_half_tr_";
    EXPECT_TRUE(instances->insert(instance));
    EXPECT_FALSE(instances->insert(instance));
    EXPECT_EQ(instances->find("blend_half_tr_"), instance);
    EXPECT_EQ(instances->findFunction("blend"), instance);
    // The stack's search does not see the instances, and popping the stack leaves them alone.
    EXPECT_EQ(mTable.find("blend_half_tr_"), nullptr);
    mTable.pushLevel(mArena);
    mTable.popLevel();
    mTable.clear();
    EXPECT_EQ(mTable.getInstanceLevel()->find("blend_half_tr_"), instance);
    instances->remove("blend_half_tr_");
    EXPECT_EQ(instances->size(), 0u);
}
}
