// The parse context: the diagnostic line and its file names, the reports of operand errors, the
// l-value and other checks, swizzles, built-in type names, and binary operators built with their
// conversions and constant folding.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/3d/shadercompiler/TreeBuilding.h"
#include "TreeFixture.h"

namespace shader_parse_context_test
{
class ShaderParseContextTest : public TreeFixture
{
protected:
    AST_AggregateNode* indexList(std::initializer_list<uint32_t> indices)
    {
        AST_AggregateNode* list = newInArena<AST_AggregateNode>(mArena, AstOp::Sequence, mArena);
        for (uint32_t index : indices)
            list->children.pushBack(intConstant(int32_t(index), U));
        return list;
    }
    AST_BinaryNode* binary(AstOp op, AST_TypedNode* left, AST_TypedNode* right)
    {
        return newInArena<AST_BinaryNode>(mArena, op, left, right);
    }
    // The log lines written since the last call.
    std::vector<std::string> takeLines()
    {
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t end; (end = mLog.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(mLog.substr(start, end - start + 1));
        mLog.clear();
        return lines;
    }
    std::string takeLog()
    {
        std::string log = mLog;
        mLog.clear();
        return log;
    }
};

TEST_F(ShaderParseContextTest, ErrorLinesNameTheFileWithItsFolder)
{
    struct Case
    {
        const char* file;
        int32_t line;
        const char* expected;
    };
    const Case cases[] = {
        {"shared/shader/lighting.qsl", 12,
         "/opt/game/shared/shader/lighting.qsl(12): Error: 'x' : undeclared identifier \n"},
        {"shared/shader/lighting.qsl", 0, "/opt/game/shared/shader/lighting.qsl(?): Error: 'x' : undeclared identifier \n"},
        {"Shared/SHADER/fog.qsl", -3, "/opt/game/Shared/SHADER/fog.qsl(?): Error: 'x' : undeclared identifier \n"},
        {"materials/grass.qsl", 7, "/opt/mods/materials/grass.qsl(7): Error: 'x' : undeclared identifier \n"},
        {"shared/shaders.qsl", 1, "/opt/mods/shared/shaders.qsl(1): Error: 'x' : undeclared identifier \n"},
        {"/home/user/shared/shader/a.qsl", 3, "/home/user/shared/shader/a.qsl(3): Error: 'x' : undeclared identifier \n"},
        {"D:/game/shared/shader/a.qsl", 4, "D:/game/shared/shader/a.qsl(4): Error: 'x' : undeclared identifier \n"},
        {"\\\\server\\a.qsl", 5, "\\\\server\\a.qsl(5): Error: 'x' : undeclared identifier \n"},
        {nullptr, 0, "<unknown file>(?): Error: 'x' : undeclared identifier \n"},
    };
    int32_t count = 0;
    for (const Case& c : cases)
    {
        mContext.reportError({c.file, c.line}, "undeclared identifier", "x");
        EXPECT_EQ(takeLog(), c.expected);
        EXPECT_EQ(mContext.errorCount, ++count);
    }
    EXPECT_EQ(mContext.errorFlag, 0);

    // Without folders relative names stay as they are.
    std::string log;
    ShaderParseContext bare(log, mArena, mTable, nullptr, nullptr);
    bare.reportError({"shared/shader/lighting.qsl", 2}, "reason", "tok", "%s and %d", "message", 5);
    EXPECT_EQ(log, "shared/shader/lighting.qsl(2): Error: 'tok' : reason message and 5\n");
    EXPECT_EQ(bare.compiler, &mStore);
}

TEST_F(ShaderParseContextTest, LongMessagesAreCutAndInternalErrorsAreNotCounted)
{
    std::string longText(1000, 'm');
    mContext.reportError({"a.qsl", 1}, "r", "t", "%s", longText.c_str());
    std::string line = takeLog();
    EXPECT_EQ(line, "/opt/mods/a.qsl(1): Error: 't' : r " + std::string(399, 'm') + "\n");

    mContext.reportInternalError({"a.qsl", 3}, "Bad promotion node");
    mContext.reportInternalError({nullptr, 0}, "Cannot promote");
    EXPECT_EQ(takeLog(), "a.qsl(3): INTERNAL ERROR: Bad promotion node\n<unknown file>(?): INTERNAL ERROR: Cannot promote\n");
    EXPECT_EQ(mContext.errorCount, 1);
}

TEST_F(ShaderParseContextTest, OperandReportsPrintTheTypes)
{
    SourceLocation at{"a.qsl", 2};
    mContext.reportAssignmentError(at, "=", full(scalar(I)), full(vec(F, 3), QUALIFIER_CONST | QUALIFIER_GLOBAL));
    mContext.reportUnaryOperandError(at, "-", full(scalar(B), QUALIFIER_UNIFORM));
    mContext.reportBinaryOperandError(at, "+", full(mat(F, 4, 3)), full(vec(H, 2)));
    std::vector<std::string> expected = {
        "/opt/mods/a.qsl(2): Error: 'assign' :  cannot convert from 'const global float3' to 'int'\n",
        "/opt/mods/a.qsl(2): Error: '-' :  wrong operand type no operation '-' exists that takes an operand of type "
        "uniform bool (or there is no acceptable conversion)\n",
        "/opt/mods/a.qsl(2): Error: '+' :  wrong operand types  no operation '+' exists that takes a left-hand "
        "operand of type 'float4x3' and a right operand of type 'half2' (or there is no acceptable conversion)\n",
    };
    EXPECT_EQ(takeLines(), expected);
    EXPECT_EQ(mContext.errorCount, 3);
}

TEST_F(ShaderParseContextTest, LValues)
{
    AST_SymbolNode* v = symbol("v", vec(F, 4));
    AST_SymbolNode* m = symbol("m", mat(F, 4, 3));
    AST_SymbolNode* a = symbol("a", mStore.getArrayType(vec(F, 4), 4));
    struct Case
    {
        const char* what;
        AST_TypedNode* node;
        const char* line; // null: a valid l-value
    };
    const Case cases[] = {
        {"v.xy", binary(AstOp::VectorSwizzle, v, indexList({0, 1})), nullptr},
        {"v.xx", binary(AstOp::VectorSwizzle, v, indexList({0, 0})),
         "<unknown file>(5): Error: '+=' :  l-value of swizzle cannot have duplicate components \n"},
        {"m._m00_m00", binary(AstOp::MatrixSwizzle, m, indexList({0, 0})),
         "<unknown file>(5): Error: '+=' :  l-value of swizzle cannot have duplicate components \n"},
        {"m._m01_m10", binary(AstOp::MatrixSwizzle, m, indexList({1, 4})), nullptr},
        {"a[i].xz", binary(AstOp::VectorSwizzle, binary(AstOp::IndexDynamic, a, symbol("i", scalar(I))), indexList({0, 2})),
         nullptr},
        {"a[1]", binary(AstOp::IndexConstant, a, intConstant(1, U)), nullptr},
        {"s.f[2]", binary(AstOp::IndexConstant, binary(AstOp::StructField, symbol("s", scalar(F)), intConstant(0, U)),
                          intConstant(2, U)),
         nullptr},
        {"uniform u", symbol("u", scalar(F), QUALIFIER_UNIFORM),
         "<unknown file>(5): Error: '+=' :  l-value required \"u\" (can't modify a uniform)\n"},
        {"uniform u.x", binary(AstOp::VectorSwizzle, symbol("u", vec(F, 2), QUALIFIER_UNIFORM), indexList({0})),
         "<unknown file>(5): Error: '+=' :  l-value required \"u\" (can't modify a uniform)\n"},
        {"const c", symbol("c", scalar(F), QUALIFIER_CONST | QUALIFIER_UNIFORM),
         "<unknown file>(5): Error: '+=' :  l-value required \"c\" (can't modify a const)\n"},
        {"attribute p", symbol("p", vec(F, 3), QUALIFIER_ATTRIBUTE),
         "<unknown file>(5): Error: '+=' :  l-value required \"p\" (can't modify an attribute)\n"},
        {"texture t", symbol("t", mStore.getTextureType(QsTType::TEXTURE_2D, TextureAccess(), vec(F, 4))),
         "<unknown file>(5): Error: '+=' :  l-value required \"t\" (can't modify a texture)\n"},
        {"sampler s", symbol("s", mStore.getSamplerType(false)),
         "<unknown file>(5): Error: '+=' :  l-value required \"s\" (can't modify a sampler)\n"},
        {"void", symbol("nothing", scalar(QsTType::BASE_VOID)),
         "<unknown file>(5): Error: '+=' :  l-value required \"nothing\" (can't modify void)\n"},
        {"constant", intConstant(3), "<unknown file>(5): Error: '+=' :  l-value required (can't modify a const)\n"},
        {"a + b", binary(AstOp::Add, v, v), "<unknown file>(5): Error: '+=' :  l-value required \n"},
        {"-v", newInArena<AST_UnaryNode>(mArena, AstOp::Negate, v), "<unknown file>(5): Error: '+=' :  l-value required \n"},
        {"v", v, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(mContext.checkLValue({nullptr, 5}, "+=", c.node), c.line != nullptr);
        EXPECT_EQ(takeLog(), c.line != nullptr ? c.line : "");
    }
}

TEST_F(ShaderParseContextTest, ExpressionChecks)
{
    SourceLocation at{"c.qsl", 9};
    AST_TypedNode* constant = intConstant(4);
    constant->location = at;
    AST_SymbolNode* x = symbol("x", scalar(F));
    AST_SymbolNode* v = symbol("v", vec(F, 3));
    x->location = at;
    v->location = at;
    EXPECT_FALSE(mContext.checkConstantExpression(constant));
    EXPECT_TRUE(mContext.checkConstantExpression(x));
    EXPECT_FALSE(mContext.checkScalarIndex(x, "x"));
    EXPECT_TRUE(mContext.checkScalarIndex(v, "v"));
    EXPECT_FALSE(mContext.checkNotVoid(at, "x", full(scalar(F))));
    EXPECT_TRUE(mContext.checkNotVoid(at, "x", full(scalar(QsTType::BASE_VOID))));
    EXPECT_FALSE(mContext.checkScalarBooleanCondition(at, x));
    EXPECT_FALSE(mContext.checkScalarBooleanCondition(at, symbol("b", scalar(B))));
    EXPECT_TRUE(mContext.checkScalarBooleanCondition(at, v));
    EXPECT_FALSE(mContext.checkBooleanCondition(at, full(vec(I, 1))));
    EXPECT_FALSE(mContext.checkBooleanCondition(at, full(scalar(B))));
    EXPECT_TRUE(mContext.checkBooleanCondition(at, full(vec(B, 2))));
    std::vector<std::string> expected = {
        "/opt/mods/c.qsl(9): Error: '' : constant expression required \n",
        "/opt/mods/c.qsl(9): Error: '[]' : scalar expression required \n",
        "/opt/mods/c.qsl(9): Error: 'x' : illegal use of type 'void' \n",
        "/opt/mods/c.qsl(9): Error: '' : scalar boolean expression expected (?: does not work across vectors - you "
        "must call vectorSelect now) \n",
        "/opt/mods/c.qsl(9): Error: '' : boolean expression expected \n",
    };
    EXPECT_EQ(takeLines(), expected);

    uint32_t size = 0;
    EXPECT_FALSE(mContext.evaluateArraySize(at, intConstant(6, U), size));
    EXPECT_EQ(size, 6u);
    EXPECT_FALSE(mContext.evaluateArraySize(at, intConstant(-1), size));
    EXPECT_EQ(size, 0xFFFFFFFFu);
    EXPECT_TRUE(mContext.evaluateArraySize(at, floatConstant(2.0f), size));
    EXPECT_TRUE(mContext.evaluateArraySize(at, intConstant(2, I16), size));
    EXPECT_TRUE(mContext.evaluateArraySize(at, x, size));
    EXPECT_EQ(takeLines(), std::vector<std::string>(3, "/opt/mods/c.qsl(9): Error: '' : array size must be a constant "
                                                        "int/uint expression \n"));

    const QsTType* light = mStore.createStruct("Light", 0);
    EXPECT_FALSE(mContext.checkArrayElementType(at, full(vec(F, 4))));
    EXPECT_TRUE(mContext.checkArrayElementType(at, full(mStore.getArrayType(scalar(F), 2), QUALIFIER_CONST)));
    EXPECT_TRUE(mContext.checkArrayElementType(at, full(mStore.getPointerType(light))));
    EXPECT_FALSE(mContext.checkPointerTarget(at, full(mStore.getPointerType(light))));
    EXPECT_FALSE(mContext.checkPointerTarget(
        at, full(mStore.getPointerType(mStore.getTextureType(QsTType::TEXTURE_2D, TextureAccess(), vec(F, 4))))));
    EXPECT_TRUE(mContext.checkPointerTarget(at, full(mStore.getPointerType(mStore.getPointerType(light)))));
    EXPECT_TRUE(mContext.checkPointerTarget(at, full(mStore.getPointerType(vec(F, 4)))));
    expected = {
        "/opt/mods/c.qsl(9): Error: 'const float[2]' : multidimentional arrays are not supported \n",
        "/opt/mods/c.qsl(9): Error: 'Light*' : arrays of pointers are not supported \n",
        "/opt/mods/c.qsl(9): Error: '*' : pointers to pointers are not supported \n",
        "/opt/mods/c.qsl(9): Error: '*' : only pointers to struct/texture are supported \n",
    };
    EXPECT_EQ(takeLines(), expected);
}

TEST_F(ShaderParseContextTest, ReservedNamesOutsideTheStandardLibrary)
{
    SourceLocation at{"a.qsl", 1};
    // The standard library is parsed with one or two scopes and may use the reserved prefixes.
    EXPECT_EQ(mTable.getLevelCount(), 2u);
    EXPECT_FALSE(mContext.checkReservedName(at, "gl_Position"));
    mTable.pushLevel(mArena);
    struct Case
    {
        const char* name;
        const char* token;
    };
    const Case cases[] = {{"gl_Foo", "gl_"}, {"gl_", "gl_"},      {"qisl_x", "qisl_"}, {"qisl_", "qisl_"},
                          {"qisl", nullptr}, {"gl", nullptr},     {"glow", nullptr},   {"my_gl_x", nullptr}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(mContext.checkReservedName(at, c.name), c.token != nullptr) << c.name;
        EXPECT_EQ(takeLog(), c.token != nullptr
                                 ? "/opt/mods/a.qsl(1): Error: '" + std::string(c.token) + "' : reserved built-in name \n"
                                 : std::string())
            << c.name;
    }
}

TEST_F(ShaderParseContextTest, VectorSwizzles)
{
    struct Case
    {
        const char* field;
        uint32_t size;
        std::vector<int32_t> components; // empty: refused with the error
        const char* error;
    };
    const Case cases[] = {
        {"x", 1, {0}, nullptr},
        {"xyz", 4, {0, 1, 2}, nullptr},
        {"zyx", 3, {2, 1, 0}, nullptr},
        {"rgba", 4, {0, 1, 2, 3}, nullptr},
        {"qpts", 4, {3, 2, 1, 0}, nullptr},
        {"wwww", 4, {3, 3, 3, 3}, nullptr},
        {"xg", 4, {}, "illegal - vector component fields not from the same set"},
        {"xyzwx", 4, {}, "illegal vector field selection"},
        {"xk", 4, {}, "illegal vector field selection"},
        {"", 4, {}, "illegal vector field selection"},
        {"xw", 3, {}, "vector field selection out of range"},
        {"a", 2, {}, "vector field selection out of range"},
        {"y", 1, {}, "vector field selection out of range"},
        // Letters are mapped before ranges and sets are checked.
        {"wk", 2, {}, "illegal vector field selection"},
        // Ranges and sets letter by letter: the range of the first letter is found first.
        {"wr", 2, {}, "vector field selection out of range"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.field);
        SwizzleSelection selection;
        bool valid = mContext.parseVectorSwizzle(c.field, c.size, selection, {"s.qsl", 3});
        ASSERT_EQ(valid, c.error == nullptr);
        if (valid)
        {
            EXPECT_EQ(std::vector<int32_t>(selection.components, selection.components + selection.count), c.components);
            EXPECT_EQ(takeLog(), "");
        }
        else
        {
            EXPECT_EQ(takeLog(), "/opt/mods/s.qsl(3): Error: '" + std::string(c.field) + "' : " + c.error + " \n");
        }
    }
}

TEST_F(ShaderParseContextTest, MatrixSwizzles)
{
    struct Case
    {
        const char* field;
        uint32_t rows;
        uint32_t columns;
        std::vector<int32_t> components;
        const char* error;
    };
    const char* const ILLEGAL = "illegal matrix field selection";
    const char* const RANGE = "matrix field selection out of range";
    const Case cases[] = {
        {"_m00_m11", 2, 2, {0, 5}, nullptr},
        {"_11_22", 2, 2, {0, 5}, nullptr},
        {"_13", 2, 2, {}, RANGE},
        // float4x3: four rows of three.
        {"_m30", 4, 3, {12}, nullptr},
        {"_43", 4, 3, {14}, nullptr},
        {"_m03", 4, 3, {}, RANGE},
        {"_m00_m01_m02_m32", 4, 3, {0, 1, 2, 14}, nullptr},
        {"_11_12_13_21", 2, 3, {0, 1, 2, 4}, nullptr},
        {"_31", 2, 3, {}, RANGE},
        {"_m00_m01_m02_m03_m10", 4, 4, {}, ILLEGAL},
        {"_11_m11", 4, 4, {}, ILLEGAL},
        {"_m4", 4, 4, {}, ILLEGAL},
        {"_00", 4, 4, {}, ILLEGAL},
        {"_m0a", 4, 4, {}, ILLEGAL},
        {"_15", 4, 4, {}, ILLEGAL},
        {"m00", 4, 4, {}, ILLEGAL},
        {"_1", 4, 4, {}, ILLEGAL},
        {"x", 4, 4, {}, ILLEGAL},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.field);
        SwizzleSelection selection;
        bool valid = mContext.parseMatrixSwizzle(c.field, c.columns, c.rows, selection, {"s.qsl", 3});
        ASSERT_EQ(valid, c.error == nullptr);
        if (valid)
        {
            EXPECT_EQ(std::vector<int32_t>(selection.components, selection.components + selection.count), c.components);
            EXPECT_EQ(takeLog(), "");
        }
        else
        {
            EXPECT_EQ(takeLog(), "/opt/mods/s.qsl(3): Error: '" + std::string(c.field) + "' : " + c.error + " \n");
        }
    }
}

TEST_F(ShaderParseContextTest, BuiltInTypeNames)
{
    struct Case
    {
        const char* text;
        const QsTType* type; // null: not a type
    };
    const Case cases[] = {
        {"float", scalar(F)},
        {"uint16_t", scalar(U16)},
        {"int16_t3", vec(I16, 3)},
        {"bool4", vec(B, 4)},
        {"float1", vec(F, 1)},
        {"float1x4", vec(F, 4)},
        {"float4x1", vec(F, 4)},
        {"float1x1", vec(F, 1)},
        {"half3x3", mat(H, 3, 3)},
        {"float4x3", mat(F, 4, 3)},
        {"float2x3", mat(F, 2, 3)},
        {"int2x2", nullptr},
        {"uint1x2", nullptr},
        {"float5", nullptr},
        {"float2x5", nullptr},
        {"float2x3x", nullptr},
        {"floaty", nullptr},
        {"int16", nullptr},
        {"doubles", nullptr},
        {"sampler", mStore.getSamplerType(false)},
        {"samplerCmp", mStore.getSamplerType(true)},
        {"samplerState", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        FullType out;
        bool templated = true;
        EXPECT_EQ(mContext.parseTypeName(c.text, out, templated), c.type != nullptr);
        EXPECT_FALSE(templated);
        if (c.type != nullptr)
        {
            EXPECT_EQ(out.type, c.type) << name(out.type);
            EXPECT_EQ(out.compiler, &mStore);
            EXPECT_EQ(out.qualifiers, 0u);
            EXPECT_EQ(out.mangledName, nullptr);
        }
    }
}

TEST_F(ShaderParseContextTest, TextureTypeNames)
{
    struct Case
    {
        const char* text;
        bool accepted;
        uint32_t dimension;
        bool array;
        uint32_t depthKind;
    };
    const Case cases[] = {
        {"texture2D", true, QsTType::TEXTURE_2D, false, 0},
        {"texture1DArray", true, QsTType::TEXTURE_1D, true, 0},
        {"texture2DMSArray", true, QsTType::TEXTURE_2D_MS, true, 0},
        {"textureCubeArray", true, QsTType::TEXTURE_CUBE, true, 0},
        {"texture2DDepth", true, QsTType::TEXTURE_2D, false, QsTType::DEPTH_KIND_DEPTH},
        {"texture2DShadowArray", true, QsTType::TEXTURE_2D, true, QsTType::DEPTH_KIND_SHADOW},
        {"texture3D", true, QsTType::TEXTURE_3D, false, 0},
        {"textureBuffer", true, QsTType::TEXTURE_BUFFER, false, 0},
        {"structBuffer", true, QsTType::TEXTURE_STRUCTURED_BUFFER, false, 0},
        {"frameBuffer", true, QsTType::TEXTURE_FRAME_BUFFER, false, 0},
        {"texture3DArray", false, 0, false, 0},
        {"texture1DDepth", false, 0, false, 0},
        {"textureCubeShadow", false, 0, false, 0},
        {"texture2DMSDepth", false, 0, false, 0},
        {"textureBufferArray", false, 0, false, 0},
        {"structBufferArray", false, 0, false, 0},
        {"texture4D", false, 0, false, 0},
        {"texture", false, 0, false, 0},
        {"texture2DArrays", false, 0, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        FullType out;
        bool templated = false;
        ASSERT_EQ(mContext.parseTypeName(c.text, out, templated), c.accepted);
        EXPECT_EQ(templated, c.accepted);
        if (!c.accepted)
            continue;
        ASSERT_EQ(out.type->kind, QsTType::KIND_TEXTURE);
        EXPECT_EQ(out.type->getDimension(), c.dimension);
        EXPECT_EQ(out.type->isArrayTexture(), c.array);
        EXPECT_EQ(out.type->depthKind, c.depthKind);
        EXPECT_TRUE(out.type->isReadable());
        EXPECT_FALSE(out.type->isWritable());
    }
}

TEST_F(ShaderParseContextTest, NumericTypesByShape)
{
    EXPECT_EQ(mContext.numericFullType(F, 0, 1, 1).type, scalar(F));
    EXPECT_EQ(mContext.numericFullType(I, 0, 3, 1).type, vec(I, 3));
    // Size is the row length, columns the row count: 3 by 4 is float4x3.
    EXPECT_EQ(mContext.numericFullType(F, 0, 3, 4).type, mat(F, 4, 3));
    EXPECT_EQ(mContext.numericFullType(H, QUALIFIER_GLOBAL, 3, 2).qualifiers, uint32_t(QUALIFIER_GLOBAL));
    EXPECT_EQ(mContext.numericFullType(H, 0, 3, 2).type, mat(H, 2, 3));
    EXPECT_EQ(mContext.scalarFullType(B, QUALIFIER_CONST).qualifiers, uint32_t(QUALIFIER_CONST));
    FullType sampler;
    EXPECT_TRUE(ShaderParseContext::makeSamplerFullType(sampler, &mStore, QUALIFIER_UNIFORM, true));
    EXPECT_EQ(sampler.type, mStore.getSamplerType(true));
    EXPECT_EQ(sampler.qualifiers, uint32_t(QUALIFIER_UNIFORM));
}

TEST_F(ShaderParseContextTest, FileNamesOfLineDirectivesOutliveTheirText)
{
    std::string text = "materials/rock.qsl\" 12";
    const char* kept = mContext.keepFileName(text.c_str(), 18);
    text.assign(40, '#');
    EXPECT_STREQ(kept, "materials/rock.qsl");
    mContext.reportError({kept, 12}, "r", "t");
    EXPECT_EQ(takeLog(), "/opt/mods/materials/rock.qsl(12): Error: 't' : r \n");
}
}
