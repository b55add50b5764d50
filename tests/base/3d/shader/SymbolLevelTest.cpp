// Symbols, scopes and the scope stack of the QiSL front end: hashing, unique names, ordered
// listing, cloning into another arena and overload resolution.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/3d/shader/ArenaAllocator.h"
#include "base/3d/shader/QislCompiler.h"
#include "base/3d/shader/QsTSymbol.h"
#include "base/3d/shader/SymbolLevel.h"
#include "base/3d/shader/SymbolTable.h"
#include "base/3d/shader/AST_Node.h"

namespace symbol_level_test
{
constexpr uint32_t F = QsTType::BASE_FLOAT;

class BodyNode : public AST_Node
{
public:
    void traverse(AST_Traverser&) override {}
    AST_Node* clone(ArenaAllocator& arena) const override
    {
        ++*clones;
        BodyNode* copy = newInArena<BodyNode>(arena);
        copy->clones = clones;
        return copy;
    }
    AST_Node* cloneWithAnyType(ArenaAllocator& arena, ShaderParseContext&, const QsTType*) const override
    {
        return clone(arena);
    }
    int* clones = nullptr;
};

class CountingVariable : public QsTVariable
{
public:
    CountingVariable(const char* name, const FullType& type, ArenaAllocator& arena, int* destroyed)
        : QsTVariable(name, type, arena), mDestroyed(destroyed)
    {
    }
    ~CountingVariable() override { ++*mDestroyed; }

private:
    int* mDestroyed;
};

class SymbolLevelTest : public ::testing::Test
{
protected:
    FullType full(const QsTType* type, uint32_t qualifiers = 0, int32_t line = 0)
    {
        FullType t;
        t.compiler = &mStore;
        t.type = type;
        t.qualifiers = qualifiers;
        t.location.line = line;
        return t;
    }
    QsTVariable* variable(const char* name, const QsTType* type, int32_t line = 0)
    {
        return newInArena<QsTVariable>(mArena, name, full(type, 0, line), mArena);
    }
    QsTFunction* function(const char* name, std::initializer_list<FullType> parameters,
                          const QsTType* returnType = nullptr)
    {
        QsTFunction* f = newInArena<QsTFunction>(mArena, name, full(returnType ? returnType : mStore.getScalarType(0)),
                                                 0, mArena);
        for (const FullType& p : parameters)
        {
            QsTParameter parameter;
            parameter.type = p;
            f->appendParameter(parameter);
        }
        return f;
    }
    std::vector<QsTFunction*> resolve(const SymbolLevel& level, const QsTFunction& call,
                                      std::vector<const QsTType*>* bindings = nullptr)
    {
        OverloadCandidateList candidates;
        level.findOverloads(call, candidates);
        std::vector<QsTFunction*> functions;
        for (const OverloadCandidate& c : candidates)
        {
            functions.push_back(c.function);
            if (bindings != nullptr)
                bindings->push_back(c.binding);
        }
        return functions;
    }

    ArenaAllocator mArena{8192};
    ArenaScope mScope{&mArena};
    QislCompiler mStore;
};

TEST_F(SymbolLevelTest, NameHash)
{
    EXPECT_EQ(hashSymbolName("a"), 0x01882C87u);
    EXPECT_EQ(hashSymbolName(""), 0u);
    EXPECT_NE(hashSymbolName("ab"), hashSymbolName("ba"));
}

TEST_F(SymbolLevelTest, OneNameOncePerScopeButOverloadsDifferInTheirUniqueNames)
{
    SymbolLevel* level = SymbolLevel::create(mArena);
    EXPECT_TRUE(level->insert(variable("x", mStore.getScalarType(F))));
    EXPECT_FALSE(level->insert(variable("x", mStore.getVectorType(F, 2))));
    QsTFunction* byFloat = function("f", {full(mStore.getVectorType(F, 3))});
    QsTFunction* byInt = function("f", {full(mStore.getScalarType(QsTType::BASE_INT)), full(mStore.getMatrixType(F, 3, 2))});
    EXPECT_STREQ(byFloat->getUniqueName(), "f_float3_");
    EXPECT_STREQ(byInt->getUniqueName(), "f_int_float2x3_");
    EXPECT_TRUE(level->insert(byFloat));
    EXPECT_TRUE(level->insert(byInt));
    EXPECT_FALSE(level->insert(function("f", {full(mStore.getVectorType(F, 3))})));
    EXPECT_EQ(level->size(), 3u);
    EXPECT_EQ(level->findUnique("f_int_float2x3_"), byInt);
    EXPECT_EQ(level->findUnique("f"), nullptr);
    EXPECT_EQ(level->findUnique("x")->isVariable(), true);
}

TEST_F(SymbolLevelTest, RemovalKeepsTheOrderAndIgnoresAbsentNames)
{
    SymbolLevel* level = SymbolLevel::create(mArena);
    for (const char* name : {"a", "b", "c"})
        level->insert(variable(name, mStore.getScalarType(F)));
    level->remove("b");
    level->remove("zzz");
    ASSERT_EQ(level->size(), 2u);
    EXPECT_STREQ(level->getEntry(0).symbol->name, "a");
    EXPECT_STREQ(level->getEntry(1).symbol->name, "c");

    SymbolLevel* single = SymbolLevel::create(mArena);
    single->insert(variable("only", mStore.getScalarType(F)));
    single->remove("only");
    EXPECT_EQ(single->size(), 0u);
    EXPECT_EQ(single->findUnique("only"), nullptr);
}

TEST_F(SymbolLevelTest, ListingByPositionGivesLaterDefinitionsTheirOwnRecord)
{
    SymbolLevel* level = SymbolLevel::create(mArena);
    QsTVariable* x = variable("x", mStore.getScalarType(F), 5);
    QsTFunction* sameLine = function("f", {});
    sameLine->declarationLocation.line = 3;
    sameLine->definitionLocation.line = 3;
    QsTFunction* later = function("g", {});
    later->declarationLocation.line = 2;
    later->definitionLocation.line = 9;
    level->insert(x);
    level->insert(sameLine);
    level->insert(later);
    SymbolPositionList list;
    level->listByPosition(list);
    ASSERT_EQ(list.size(), 4u);
    const QsTSymbol* symbols[] = {later, sameLine, x, later};
    const uint32_t definitions[] = {0, 0, 0, 1};
    const int32_t lines[] = {2, 3, 5, 9};
    for (uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(list[i].symbol, symbols[i]) << i;
        EXPECT_EQ(list[i].isDefinition, definitions[i]) << i;
        EXPECT_EQ(list[i].line, lines[i]) << i;
    }
}

TEST_F(SymbolLevelTest, ClonesLiveOnInTheTargetArena)
{
    int clones = 0;
    SymbolLevel* copy = nullptr;
    {
        ArenaAllocator parse(1024);
        ArenaScope scope(&parse);
        SymbolLevel* level = SymbolLevel::create(parse);
        // More symbols than the inline entries, so the clone's entries grow.
        for (int i = 0; i < 40; ++i)
        {
            std::string name = "value" + std::to_string(i);
            FullType type = full(mStore.getVectorType(F, 4), QUALIFIER_UNIFORM, 10 + i);
            type.semantic = arenaCopyText(parse, "TEXCOORD3");
            QsTVariable* v = newInArena<QsTVariable>(parse, name.c_str(), type, parse);
            v->id = uint32_t(i + 1);
            v->constantBufferName = arenaCopyText(parse, "Frame");
            level->insert(v);
        }
        QsTFunction* f = newInArena<QsTFunction>(parse, "blend", full(mStore.getVectorType(F, 4)), 7, parse);
        QsTParameter parameter;
        parameter.name = arenaCopyText(parse, "weight");
        parameter.semantic = arenaCopyText(parse, "TEXCOORD1");
        parameter.type = full(mStore.getScalarType(F), QUALIFIER_DIRECTION_IN);
        f->appendParameter(parameter);
        BodyNode* body = newInArena<BodyNode>(parse);
        body->clones = &clones;
        f->body = body;
        f->declarationLocation.line = 40;
        f->definitionLocation.line = 41;
        f->redefinable = 1;
        f->parserFlag = 0;
        f->instantiationType = mStore.getScalarType(F);
        f->id = 99;
        level->insert(f);
        copy = level->cloneInto(mArena);
        parse.freeAll();
    }
    ASSERT_EQ(copy->size(), 41u);
    const QsTVariable* v = static_cast<const QsTVariable*>(copy->getEntry(39).symbol);
    EXPECT_STREQ(v->name, "value39");
    EXPECT_EQ(v->id, 40u);
    EXPECT_STREQ(v->type.semantic, "TEXCOORD3");
    EXPECT_EQ(v->type.qualifiers, uint32_t(QUALIFIER_UNIFORM));
    EXPECT_EQ(v->constantBufferName, nullptr);
    EXPECT_EQ(copy->findUnique("value7"), copy->getEntry(7).symbol);

    const QsTFunction* f = static_cast<const QsTFunction*>(copy->findUnique("blend_float_"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->id, 99u);
    EXPECT_EQ(f->intrinsic, 7);
    ASSERT_EQ(f->getParameterCount(), 1u);
    EXPECT_STREQ(f->getParameter(0).name, "weight");
    EXPECT_STREQ(f->getParameter(0).semantic, "TEXCOORD1");
    EXPECT_NE(f->body, nullptr);
    EXPECT_EQ(clones, 1);
    EXPECT_EQ(f->declarationLocation.line, 0);
    EXPECT_EQ(f->definitionLocation.line, 0);
    EXPECT_EQ(f->redefinable, 1u);
    EXPECT_EQ(f->parserFlag, 1u);
    EXPECT_EQ(f->instantiationType, mStore.getScalarType(F));
}

TEST_F(SymbolLevelTest, ACandidateWorseOnTheFirstExaminedArgumentIsDropped)
{
    SymbolLevel* level = SymbolLevel::create(mArena);
    const QsTType* half3 = mStore.getVectorType(QsTType::BASE_HALF, 3);
    const QsTType* integer = mStore.getScalarType(QsTType::BASE_INT);
    // The three-component argument is examined before the scalar one.
    QsTFunction* exactVector = function("f", {full(mStore.getScalarType(QsTType::BASE_UINT)), full(half3)});
    QsTFunction* exactScalar = function("f", {full(integer), full(mStore.getVectorType(F, 3))});
    level->insert(exactScalar);
    level->insert(exactVector);
    level->insert(variable("g", integer));
    QsTFunction* call = function("f", {full(integer), full(half3)});
    EXPECT_EQ(resolve(*level, *call), (std::vector<QsTFunction*>{exactVector}));
}

TEST_F(SymbolLevelTest, EqualCostsLeaveAnAmbiguousCallAndLiteralsMayNarrow)
{
    SymbolLevel* level = SymbolLevel::create(mArena);
    QsTFunction* toFloat = function("g", {full(mStore.getScalarType(F))});
    QsTFunction* toShort = function("g", {full(mStore.getScalarType(QsTType::BASE_INT16))});
    level->insert(toFloat);
    level->insert(toShort);
    const QsTType* integer = mStore.getScalarType(QsTType::BASE_INT);
    QsTFunction* literalCall = function("g", {full(integer, QUALIFIER_LITERAL)});
    EXPECT_EQ(resolve(*level, *literalCall), (std::vector<QsTFunction*>{toFloat, toShort}));
    QsTFunction* variableCall = function("g", {full(integer)});
    EXPECT_TRUE(resolve(*level, *variableCall).empty());
    QsTFunction* wrongCount = function("g", {full(integer), full(integer)});
    EXPECT_TRUE(resolve(*level, *wrongCount).empty());
    QsTFunction* unknown = function("h", {full(integer)});
    EXPECT_TRUE(resolve(*level, *unknown).empty());
}

TEST_F(SymbolLevelTest, GenericCandidatesBindInExaminationOrder)
{
    SymbolLevel* level = SymbolLevel::create(mArena);
    const QsTType* anyFloat = mStore.getScalarType(QsTType::BASE_ANY_FLOAT_N);
    QsTFunction* lerp = function("lerp", {full(anyFloat), full(anyFloat)});
    level->insert(lerp);
    const QsTType* float3 = mStore.getVectorType(F, 3);
    QsTFunction* call = function("lerp", {full(mStore.getScalarType(F)), full(float3)});
    std::vector<const QsTType*> bindings;
    EXPECT_EQ(resolve(*level, *call, &bindings), (std::vector<QsTFunction*>{lerp}));
    EXPECT_EQ(bindings, (std::vector<const QsTType*>{float3}));
    QsTFunction* ints = function("lerp", {full(mStore.getScalarType(QsTType::BASE_INT)), full(float3)});
    EXPECT_TRUE(resolve(*level, *ints).empty());
}

TEST_F(SymbolLevelTest, DumpsAndSignatures)
{
    QsTVariable* v = variable("tint", mStore.getVectorType(F, 3));
    v->type.qualifiers = QUALIFIER_UNIFORM;
    v->constantBufferName = "Frame";
    SmallBuffer text;
    v->dump(text);
    v->constantBufferName = "";
    v->dump(text);
    EXPECT_STREQ(text.c_str(), "tint: uniform float3 : Frame\ntint: uniform float3\n");

    QsTFunction* f = function("shade", {full(mStore.getVectorType(F, 3), QUALIFIER_DIRECTION_IN),
                                        full(mStore.getScalarType(QsTType::BASE_UINT), QUALIFIER_CONST)},
                              mStore.getVectorType(F, 4));
    f->returnType.qualifiers = QUALIFIER_GLOBAL;
    SmallBuffer dump;
    f->dump(dump);
    EXPECT_STREQ(dump.c_str(), "shade: global float4 shade_float3_uint_\n");
    EXPECT_STREQ(f->getSignatureText().c_str(), "global float4 shade(in float3, const uint)");
}

TEST_F(SymbolLevelTest, TheScopeStackGrowsPopsAndClears)
{
    int destroyed = 0;
    SymbolTable table(mArena);
    ASSERT_NE(table.getInstanceLevel(), nullptr);
    EXPECT_EQ(table.getLevelCount(), 0u);
    EXPECT_EQ(table.getNextSymbolId(), 0u);
    SymbolLevel* global = SymbolLevel::create(mArena);
    table.push(global);
    for (int i = 0; i < 40; ++i)
    {
        table.pushLevel(mArena);
        FullType type = full(mStore.getScalarType(F));
        table.getTopLevel()->insert(newInArena<CountingVariable>(mArena, "v", type, mArena, &destroyed));
    }
    EXPECT_EQ(table.getLevelCount(), 41u);
    table.popLevel();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(table.getLevelCount(), 40u);
    table.clear();
    EXPECT_EQ(destroyed, 40);
    ASSERT_EQ(table.getLevelCount(), 1u);
    EXPECT_EQ(table.getLevel(0), global);
    table.pushLevel(mArena);
    EXPECT_EQ(table.getLevelCount(), 2u);
}
}
