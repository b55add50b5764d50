// Declarations: variables entering the scopes with their redeclaration rules, initialisers with
// their uniformity and const rules, and the qualifier checks of each place qualifiers are written.
#include <cstdint>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/3d/shadercompiler/FunctionCalls.h"
#include "base/3d/shadercompiler/TreeBuilding.h"
#include "TreeFixture.h"

namespace declaration_test
{
using ::testing::HasSubstr;

// The library's, the program's and the global scope: outside every function.
class DeclarationTest : public TreeFixture
{
protected:
    DeclarationTest() { mTable.pushLevel(mArena); }

    std::string takeLog()
    {
        std::string log = mLog;
        mLog.clear();
        return log;
    }
    QsTVariable* variable(const char* name)
    {
        QsTSymbol* symbol = mTable.find(name);
        return symbol != nullptr && symbol->isVariable() ? static_cast<QsTVariable*>(symbol) : nullptr;
    }
    static constexpr SourceLocation HERE{"d.qsl", 5};
};

TEST_F(DeclarationTest, VariablesEnterTheInnermostScope)
{
    EXPECT_FALSE(mContext.declareVariable(HERE, "x", "POSITION", full(vec(F, 3))));
    QsTVariable* x = variable("x");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->type.type, vec(F, 3));
    EXPECT_STREQ(x->type.semantic, "POSITION");
    EXPECT_EQ(x->flags, 0);
    uint32_t id = x->id;

    EXPECT_TRUE(mContext.declareVariable(HERE, "x", nullptr, full(scalar(F))));
    EXPECT_EQ(takeLog(), "/opt/mods/d.qsl(5): Error: 'x' : redefinition \n");
    // The refused declaration still used up an id.
    EXPECT_TRUE(mContext.declareVariable(HERE, "v", nullptr, full(scalar(QsTType::BASE_VOID))));
    EXPECT_EQ(takeLog(), "/opt/mods/d.qsl(5): Error: 'v' : illegal use of type 'void' \n");
    EXPECT_EQ(variable("v")->id, id + 2);

    // A reserved name is reported, and the variable is declared all the same.
    mContext.errorFlag = 0;
    EXPECT_TRUE(mContext.declareVariable(HERE, "gl_Position", nullptr, full(scalar(F))));
    EXPECT_THAT(takeLog(), HasSubstr("reserved built-in name"));
    EXPECT_EQ(mContext.errorFlag, 1);
    EXPECT_NE(variable("gl_Position"), nullptr);
}

TEST_F(DeclarationTest, ArraysMayBeRedeclaredOnlyToGiveAnUnsizedOneItsSize)
{
    QsTVariable* declared = nullptr;
    EXPECT_FALSE(mContext.declareArrayVariable(HERE, "a", full(mStore.getArrayType(scalar(F), 0)), declared));
    ASSERT_NE(declared, nullptr);
    QsTVariable* again = nullptr;
    EXPECT_FALSE(mContext.declareArrayVariable(HERE, "a", full(mStore.getArrayType(scalar(F), 4)), again));
    EXPECT_EQ(again, declared);
    EXPECT_EQ(declared->type.type, mStore.getArrayType(scalar(F), 4));
    EXPECT_EQ(takeLog(), "");

    mContext.declareVariable(HERE, "x", nullptr, full(scalar(I)));
    mContext.declareArrayVariable(HERE, "u", full(mStore.getArrayType(scalar(F), 0)), declared);
    struct Case
    {
        const char* name;
        const QsTType* type;
        const char* reason;
    };
    const Case cases[] = {
        {"a", mStore.getArrayType(scalar(F), 8), "redeclaration of array with size"},
        {"x", mStore.getArrayType(scalar(F), 2), "redeclaring non-array as array"},
        {"u", mStore.getArrayType(scalar(I), 2), "redeclaration of array with a different type"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(mContext.declareArrayVariable(HERE, c.name, full(c.type), declared));
        EXPECT_EQ(takeLog(), std::string("/opt/mods/d.qsl(5): Error: '") + c.name + "' : " + c.reason + " \n");
    }
    // In an inner block the name is declared anew.
    mTable.pushLevel(mArena);
    QsTVariable* inner = nullptr;
    EXPECT_FALSE(mContext.declareArrayVariable(HERE, "x", full(mStore.getArrayType(scalar(F), 2)), inner));
    EXPECT_NE(inner, nullptr);
    EXPECT_EQ(inner->type.type, mStore.getArrayType(scalar(F), 2));
    EXPECT_EQ(takeLog(), "");
}

TEST_F(DeclarationTest, InitialisedVariables)
{
    struct Case
    {
        const char* what;
        const char* name;
        FullType type;
        AST_TypedNode* initializer;
        const char* log;            // "" when accepted
        uint32_t qualifiersAfter;   // of the declared variable
        bool constantValue;
    };
    const uint32_t C = QUALIFIER_CONST;
    const Case cases[] = {
        {"const float = 1", "c1", full(scalar(F), C), intConstant(1), "", C, true},
        {"float = 2 keeps its constant too", "f1", full(scalar(F)), intConstant(2), "", 0, true},
        {"const float2 = 1", "c2", full(vec(F, 2), C), intConstant(1),
         "/opt/mods/d.qsl(5): Error: 'const' :  non-matching types for const initializer \n", 0, false},
        {"const float2 = float3 variable", "c3", full(vec(F, 2), C), symbol("v", vec(F, 3)),
         "/opt/mods/d.qsl(5): Error: 'const' :  non-matching types for const initializer \n", 0, false},
        {"global = plain", "g1", full(scalar(F), QUALIFIER_GLOBAL), symbol("p", scalar(F)),
         "/opt/mods/d.qsl(5): Error: 'g1' : cannot initialize global variable from regular value\n", QUALIFIER_GLOBAL,
         false},
        {"perwave = const variable", "w1", full(scalar(F), QUALIFIER_PERWAVE), symbol("k", scalar(F), C),
         "/opt/mods/d.qsl(5): Error: 'w1' : cannot initialize perwave variable from constant value\n",
         QUALIFIER_PERWAVE, false},
        {"perwave = uniform", "w2", full(scalar(F), QUALIFIER_PERWAVE), symbol("u", scalar(F), QUALIFIER_UNIFORM), "",
         QUALIFIER_PERWAVE, false},
        {"void", "nothing", full(scalar(QsTType::BASE_VOID)), intConstant(1),
         "/opt/mods/d.qsl(5): Error: 'nothing' : illegal use of type 'void' \n", 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        FullType type = c.type;
        AST_TypedNode* initializer = c.initializer;
        AST_SymbolNode* node = nullptr;
        bool reported = mContext.declareInitializedVariable(HERE, c.name, type, initializer, node);
        EXPECT_EQ(takeLog(), c.log);
        EXPECT_EQ(reported, c.log[0] != '\0');
        QsTVariable* declared = variable(c.name);
        if (declared == nullptr)
            continue;
        EXPECT_EQ(declared->type.qualifiers, c.qualifiersAfter);
        EXPECT_EQ(declared->constantValue != nullptr, c.constantValue);
        if (reported)
            continue;
        ASSERT_NE(node, nullptr);
        EXPECT_STREQ(node->name, c.name);
        EXPECT_EQ(node->id, int32_t(declared->id));
        // The initializer now has the variable's basic type.
        EXPECT_EQ(basicTypeOf(initializer->type), basicTypeOf(declared->type));
    }
    FullType type = full(scalar(F));
    AST_TypedNode* initializer = floatConstant(1.0f);
    AST_SymbolNode* node = nullptr;
    EXPECT_TRUE(mContext.declareInitializedVariable(HERE, "c1", type, initializer, node));
    EXPECT_EQ(takeLog(), "/opt/mods/d.qsl(5): Error: 'c1' : redefinition \n");
}

TEST_F(DeclarationTest, BraceListsBecomeConstructors)
{
    FullType type = full(mStore.getArrayType(scalar(F), 0));
    AST_AggregateNode* list = newInArena<AST_AggregateNode>(mArena, AstOp::Null, mArena);
    for (float v : {1.0f, 2.0f, 3.0f})
        list->children.pushBack(floatConstant(v));
    AST_TypedNode* initializer = list;
    AST_SymbolNode* node = nullptr;
    EXPECT_FALSE(mContext.declareInitializedVariable(HERE, "weights", type, initializer, node));
    EXPECT_EQ(type.type, mStore.getArrayType(scalar(F), 3));
    EXPECT_EQ(variable("weights")->type.type, type.type);
    ASSERT_NE(initializer->asAggregate(), nullptr);
    EXPECT_EQ(initializer->asAggregate()->op, AstOp::ConstructArray);
    EXPECT_EQ(node->type.type, type.type);

    FullType vector = full(vec(F, 3));
    AST_AggregateNode* parts = newInArena<AST_AggregateNode>(mArena, AstOp::Null, mArena);
    parts->children.pushBack(intConstant(1));
    parts->children.pushBack(symbol("xy", vec(H, 2)));
    initializer = parts;
    EXPECT_FALSE(mContext.declareInitializedVariable(HERE, "p", vector, initializer, node));
    ASSERT_NE(initializer->asAggregate(), nullptr);
    EXPECT_EQ(initializer->asAggregate()->op, AstOp::ConstructFloat3);
    EXPECT_EQ(initializer->type.type, vec(F, 3));

    FullType sized = full(mStore.getArrayType(scalar(F), 2));
    AST_AggregateNode* three = newInArena<AST_AggregateNode>(mArena, AstOp::Null, mArena);
    for (int32_t v : {1, 2, 3})
        three->children.pushBack(intConstant(v));
    initializer = three;
    EXPECT_TRUE(mContext.declareInitializedVariable(HERE, "pair", sized, initializer, node));
    EXPECT_THAT(takeLog(), HasSubstr("too many arguments to array constructor, expected 2 got 3"));
}

TEST_F(DeclarationTest, QualifierChecksReportAndRemove)
{
    enum Check
    {
        GLOBAL_IN_FUNCTION,
        GLOBAL,
        PARAMETER,
        VARIABLE,
        VARIABLE_WITHOUT_INITIALIZER,
        FIELD,
        STRUCT,
        RETURN,
    };
    const uint32_t C = QUALIFIER_CONST;
    const uint32_t U_ = QUALIFIER_UNIFORM;
    const uint32_t IN = QUALIFIER_DIRECTION_IN;
    const uint32_t OUT = QUALIFIER_DIRECTION_OUT;
    const uint32_t INOUT = QUALIFIER_DIRECTION_INOUT;
    struct Case
    {
        const char* what;
        Check check;
        const QsTType* type;
        uint32_t qualifiers;
        uint32_t after;
        const char* log; // "" when nothing is reported
    };
    const QsTType* texture = nullptr;
    {
        FullType t;
        ShaderParseContext::makeTextureFullType(t, &mStore, 0, QsTType::TEXTURE_2D, false, 0);
        texture = t.type;
    }
    const QsTType* light = structType("Light", {{"colour", vec(F, 3)}});
    const Case cases[] = {
        {"uniform in a function", GLOBAL_IN_FUNCTION, scalar(F), U_ | C, C,
         "'uniform' : qualifier is only allowed at global scope \n"},
        {"groupshared in a function", GLOBAL_IN_FUNCTION, scalar(F), QUALIFIER_GROUPSHARED, 0,
         "'groupshared' : qualifier is only allowed at global scope \n"},
        {"uniform at global scope", GLOBAL, scalar(F), U_, U_, ""},
        {"attribute int", GLOBAL, vec(I, 2), QUALIFIER_ATTRIBUTE, 0, "'attribute' : cannot be bool or int/uint \n"},
        {"attribute bool", GLOBAL, scalar(B), QUALIFIER_ATTRIBUTE, 0, "'attribute' : cannot be bool or int/uint \n"},
        {"attribute int16_t", GLOBAL, scalar(I16), QUALIFIER_ATTRIBUTE, QUALIFIER_ATTRIBUTE, ""},
        {"attribute array", GLOBAL, mStore.getArrayType(scalar(F), 2), QUALIFIER_ATTRIBUTE, 0,
         "'attribute' : cannot declare arrays of this qualifier \n"},
        {"attribute struct", GLOBAL, light, QUALIFIER_ATTRIBUTE, 0, "'attribute' : cannot be used with a structure \n"},
        {"parameter const", PARAMETER, scalar(F), C, IN, ""},
        {"parameter without direction drops all", PARAMETER, scalar(F), QUALIFIER_GLOBAL | QUALIFIER_PERWAVE, IN, ""},
        {"parameter out const", PARAMETER, scalar(F), OUT | C, OUT, "'out' : const qualifier not allowed with  \n"},
        {"parameter inout const", PARAMETER, scalar(F), INOUT | C, INOUT,
         "'inout' : const qualifier not allowed with  \n"},
        {"parameter in uniform", PARAMETER, scalar(F), IN | U_, IN | C | QUALIFIER_GLOBAL, ""},
        {"parameter attribute", PARAMETER, scalar(F), IN | QUALIFIER_ATTRIBUTE | QUALIFIER_CENTROID, IN,
         "'attribute centroid' : qualifier not allowed on function parameter \n"},
        {"variable nointerp", VARIABLE, scalar(F), QUALIFIER_NOINTERP | U_, U_,
         "'nointerp' : qualifier not allowed on variable \n"},
        {"variable globallycoherent float", VARIABLE, scalar(F), QUALIFIER_GLOBALLYCOHERENT, 0,
         "'globallycoherent' : qualifier not allowed on variable \n"},
        {"variable globallycoherent texture", VARIABLE, texture, QUALIFIER_GLOBALLYCOHERENT,
         QUALIFIER_GLOBALLYCOHERENT, ""},
        {"const without initializer", VARIABLE_WITHOUT_INITIALIZER, scalar(F), C, 0,
         "'' : variables with qualifier 'const' must be initialized \n"},
        {"field centroid", FIELD, scalar(F), QUALIFIER_CENTROID, QUALIFIER_CENTROID, ""},
        {"field uniform", FIELD, scalar(F), U_ | QUALIFIER_NOPERSP, QUALIFIER_NOPERSP,
         "'uniform' : qualifier not allowed on struct field \n"},
        {"struct assimilated", STRUCT, light, QUALIFIER_ASSIMILATED, QUALIFIER_ASSIMILATED, ""},
        {"struct const", STRUCT, light, C, 0, "'const' : qualifier not allowed on struct field \n"},
        {"return const global", RETURN, scalar(F), C | QUALIFIER_GLOBAL, QUALIFIER_GLOBAL, ""},
        {"return uniform", RETURN, scalar(F), U_ | QUALIFIER_PERWAVE, QUALIFIER_PERWAVE,
         "'uniform' : no qualifiers allowed for function return \n"},
        {"return texture", RETURN, texture, 0, 0, "textures and samplers cannot be return values \n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.check == GLOBAL_IN_FUNCTION)
            mTable.pushLevel(mArena);
        uint32_t qualifiers = c.qualifiers;
        FullType type = full(c.type, c.qualifiers);
        QsTStructMember field;
        field.type = c.type;
        field.qualifiers = c.qualifiers;
        bool reported = false;
        switch (c.check)
        {
        case GLOBAL_IN_FUNCTION:
        case GLOBAL: reported = mContext.checkGlobalQualifiers(HERE, type, qualifiers); break;
        case PARAMETER: reported = mContext.checkParameterQualifiers(HERE, nullptr, qualifiers); break;
        case VARIABLE: reported = mContext.checkVariableQualifiers(HERE, type, true); break;
        case VARIABLE_WITHOUT_INITIALIZER: reported = mContext.checkVariableQualifiers(HERE, type, false); break;
        case FIELD: reported = mContext.checkStructFieldQualifiers(HERE, field); break;
        case STRUCT: reported = mContext.checkStructQualifiers(HERE, qualifiers); break;
        case RETURN: reported = mContext.checkReturnQualifiers(HERE, type, qualifiers); break;
        }
        if (c.check == GLOBAL_IN_FUNCTION)
            mTable.popLevel();
        if (c.check == VARIABLE || c.check == VARIABLE_WITHOUT_INITIALIZER)
            qualifiers = type.qualifiers;
        if (c.check == FIELD)
            qualifiers = field.qualifiers;
        EXPECT_EQ(qualifiers, c.after);
        std::string log = takeLog();
        EXPECT_EQ(reported, c.log[0] != '\0');
        if (c.log[0] == '\0')
            EXPECT_EQ(log, "");
        else
            EXPECT_THAT(log, HasSubstr(c.log));
    }
}
}
