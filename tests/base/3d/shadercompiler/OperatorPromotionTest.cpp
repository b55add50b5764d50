// The type rules of operator nodes (which operands fit, the result type, the truncating
// constructors put around a larger operand) and the access and element helpers of texture types.
#include <string>

#include <gtest/gtest.h>

#include "TreeFixture.h"

namespace operator_promotion_test
{
class OperatorPromotionTest : public TreeFixture
{
protected:
    const QsTType* texture(uint32_t dimension, uint8_t read, uint8_t write, uint32_t depthKind = 0,
                           uint8_t array = 0, const QsTType* element = nullptr)
    {
        TextureAccess access;
        access.read = read;
        access.write = write;
        access.array = array;
        access.depthKind = uint8_t(depthKind);
        return mStore.getTextureType(dimension, access, element);
    }
    const QsTType* lightStruct()
    {
        if (const QsTType* existing = mStore.findStruct("Light"))
            return existing;
        return mStore.createStruct("Light", 0);
    }
    // The op of the constructor promotion put around an operand, or Null when it stayed as it was.
    static AstOp wrapper(AST_TypedNode* now, AST_TypedNode* before)
    {
        if (now == before)
            return AstOp::Null;
        AST_AggregateNode* aggregate = now->asAggregate();
        if (aggregate == nullptr || aggregate->children.size() != 1 || aggregate->children[0] != before)
            return AstOp::Add; // anything else would be a fault
        return aggregate->op;
    }
};

TEST_F(OperatorPromotionTest, BinaryOperators)
{
    const QsTType* f3 = vec(F, 3);
    const QsTType* f4 = vec(F, 4);
    struct Case
    {
        const char* what;
        AstOp op;
        const QsTType* left;
        const QsTType* right;
        bool fits;
        const QsTType* result;
        AstOp leftWrapper;
        const QsTType* leftWrapperType;
        AstOp rightWrapper;
        const QsTType* rightWrapperType;
    };
    const AstOp N = AstOp::Null;
    const Case cases[] = {
        {"float4 + float3", AstOp::Add, f4, f3, true, f3, AstOp::ConstructFloat3, f3, N, nullptr},
        {"float3 + float3x3", AstOp::Add, f3, mat(F, 3, 3), true, f3, N, nullptr, AstOp::ConstructFloat3, f3},
        {"float4x3 + float2x3", AstOp::Add, mat(F, 4, 3), mat(F, 2, 3), true, mat(F, 2, 3), AstOp::ConstructFloat2x3,
         mat(F, 2, 3), N, nullptr},
        {"float2x3 - float4x3", AstOp::Subtract, mat(F, 2, 3), mat(F, 4, 3), true, mat(F, 2, 3), N, nullptr,
         AstOp::ConstructFloat2x3, mat(F, 2, 3)},
        {"float2x3 + float3x2", AstOp::Add, mat(F, 2, 3), mat(F, 3, 2), false, nullptr, N, nullptr, N, nullptr},
        {"float4x3 * float", AstOp::Multiply, mat(F, 4, 3), scalar(F), true, mat(F, 4, 3), N, nullptr, N, nullptr},
        {"float * float4", AstOp::Multiply, scalar(F), f4, true, f4, N, nullptr, N, nullptr},
        {"int + float", AstOp::Add, scalar(I), scalar(F), false, nullptr, N, nullptr, N, nullptr},
        {"float + int", AstOp::Add, scalar(F), scalar(I), false, nullptr, N, nullptr, N, nullptr},
        {"float < int", AstOp::Less, scalar(F), scalar(I), true, scalar(B), N, nullptr, N, nullptr},
        {"int < float", AstOp::Less, scalar(I), scalar(F), false, nullptr, N, nullptr, N, nullptr},
        {"half == half", AstOp::Equal, scalar(H), scalar(H), true, scalar(B), N, nullptr, N, nullptr},
        {"float3 == float3", AstOp::Equal, f3, f3, true, vec(B, 3), N, nullptr, N, nullptr},
        {"int3 < uint3", AstOp::Less, vec(I, 3), vec(U, 3), false, nullptr, N, nullptr, N, nullptr},
        // The matrix is truncated to the vector first, so no matrix meets a vector.
        {"float4x3 != float3", AstOp::NotEqual, mat(F, 4, 3), f3, true, vec(B, 3), AstOp::ConstructFloat3, f3, N,
         nullptr},
        {"float4x3 != float4", AstOp::NotEqual, mat(F, 4, 3), f4, false, nullptr, N, nullptr, N, nullptr},
        {"float3 * half3", AstOp::Multiply, f3, vec(H, 3), false, nullptr, N, nullptr, N, nullptr},
        {"float * half", AstOp::Multiply, scalar(F), scalar(H), false, nullptr, N, nullptr, N, nullptr},
        {"int << uint", AstOp::ShiftLeft, scalar(I), scalar(U), true, scalar(I), N, nullptr, N, nullptr},
        {"float << float", AstOp::ShiftLeft, scalar(F), scalar(F), false, nullptr, N, nullptr, N, nullptr},
        {"uint16_t ^ uint16_t", AstOp::BitwiseXor, scalar(U16), scalar(U16), true, scalar(U16), N, nullptr, N,
         nullptr},
        {"int3 ^ int3", AstOp::BitwiseXor, vec(I, 3), vec(I, 3), true, vec(I, 3), N, nullptr, N, nullptr},
        {"bool && bool", AstOp::LogicalAnd, scalar(B), scalar(B), true, scalar(B), N, nullptr, N, nullptr},
        {"bool || int", AstOp::LogicalOr, scalar(B), scalar(I), false, nullptr, N, nullptr, N, nullptr},
        {"bool2 && bool2", AstOp::LogicalAnd, vec(B, 2), vec(B, 2), false, nullptr, N, nullptr, N, nullptr},
        {"int &= int", AstOp::AndAssign, scalar(I), scalar(I), true, scalar(I), N, nullptr, N, nullptr},
        {"float |= float", AstOp::OrAssign, scalar(F), scalar(F), false, nullptr, N, nullptr, N, nullptr},
        {"float3 += float4", AstOp::AddAssign, f3, f4, true, f3, N, nullptr, AstOp::ConstructFloat3, f3},
        {"float4 += float3", AstOp::AddAssign, f4, f3, false, nullptr, N, nullptr, N, nullptr},
        {"float4 = float3", AstOp::Assign, f4, f3, false, nullptr, N, nullptr, N, nullptr},
        {"float4 = float", AstOp::Assign, f4, scalar(F), true, f4, N, nullptr, AstOp::ConstructFloat4, f4},
        {"float4x3 = float", AstOp::Assign, mat(F, 4, 3), scalar(F), true, mat(F, 4, 3), N, nullptr,
         AstOp::ConstructFloat4x3, mat(F, 4, 3)},
        {"float3 = float4", AstOp::Assign, f3, f4, true, f3, N, nullptr, AstOp::ConstructFloat3, f3},
        {"float4 = float4", AstOp::Assign, f4, f4, true, f4, N, nullptr, N, nullptr},
        {"int = float", AstOp::Assign, scalar(I), scalar(F), false, nullptr, N, nullptr, N, nullptr},
        {"Light = Light", AstOp::Assign, lightStruct(), lightStruct(), true, lightStruct(), N, nullptr, N, nullptr},
        {"Light + Light", AstOp::Add, lightStruct(), lightStruct(), false, nullptr, N, nullptr, N, nullptr},
        {"write-only texture = read-write texture", AstOp::Assign, texture(QsTType::TEXTURE_2D, 0, 1),
         texture(QsTType::TEXTURE_2D, 1, 1), true, texture(QsTType::TEXTURE_2D, 0, 1), N, nullptr, N, nullptr},
        {"float4 , float4", AstOp::Comma, f4, f4, false, nullptr, N, nullptr, N, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        AST_SymbolNode* left = symbol("l", c.left, QUALIFIER_GLOBAL);
        AST_SymbolNode* right = symbol("r", c.right, QUALIFIER_UNIFORM | QUALIFIER_CONST);
        right->location.line = 7;
        AST_BinaryNode* node = newInArena<AST_BinaryNode>(mArena, c.op, left, right);
        ASSERT_EQ(node->promote(mContext), c.fits);
        if (!c.fits)
            continue;
        EXPECT_EQ(node->type.type, c.result) << name(node->type.type);
        EXPECT_EQ(wrapper(node->left, left), c.leftWrapper);
        EXPECT_EQ(wrapper(node->right, right), c.rightWrapper);
        if (c.leftWrapperType != nullptr)
        {
            EXPECT_EQ(node->left->type.type, c.leftWrapperType);
            EXPECT_EQ(node->left->type.qualifiers, 0u);
        }
        if (c.rightWrapperType != nullptr)
        {
            EXPECT_EQ(node->right->type.type, c.rightWrapperType);
            EXPECT_EQ(node->right->location.line, 7);
            // A value widened for an assignment keeps const, uniform, global and perwave; a
            // truncated operand keeps none.
            bool widened = c.op == AstOp::Assign && c.right->kind == QsTType::KIND_SCALAR;
            EXPECT_EQ(node->right->type.qualifiers, widened ? uint32_t(QUALIFIER_UNIFORM | QUALIFIER_CONST) : 0u);
        }
    }
}

TEST_F(OperatorPromotionTest, TheResultOfTwoEqualTypesKeepsTheLeftQualifiersOnlyWhenUnchanged)
{
    AST_BinaryNode* assign =
        newInArena<AST_BinaryNode>(mArena, AstOp::Assign, symbol("a", vec(F, 2), QUALIFIER_GLOBAL), symbol("b", vec(F, 2)));
    ASSERT_TRUE(assign->promote(mContext));
    EXPECT_EQ(assign->type.qualifiers, uint32_t(QUALIFIER_GLOBAL));
    AST_BinaryNode* sum =
        newInArena<AST_BinaryNode>(mArena, AstOp::Add, symbol("a", vec(F, 2), QUALIFIER_GLOBAL), symbol("b", vec(F, 2)));
    ASSERT_TRUE(sum->promote(mContext));
    EXPECT_EQ(sum->type.qualifiers, 0u);
    AST_BinaryNode* scalars =
        newInArena<AST_BinaryNode>(mArena, AstOp::Add, symbol("a", scalar(F), QUALIFIER_GLOBAL), symbol("b", scalar(F)));
    ASSERT_TRUE(scalars->promote(mContext));
    EXPECT_EQ(scalars->type.qualifiers, uint32_t(QUALIFIER_GLOBAL));
}

TEST_F(OperatorPromotionTest, UnaryOperators)
{
    const QsTType* light = lightStruct();
    const QsTType* tex = texture(QsTType::TEXTURE_2D, 1, 0, 0, 0, vec(F, 4));
    struct Case
    {
        AstOp op;
        const QsTType* operand;
        bool fits;
        const QsTType* result;
    };
    const Case cases[] = {
        {AstOp::Negate, vec(F, 3), true, vec(F, 3)},
        {AstOp::Negate, scalar(I), true, scalar(I)},
        {AstOp::Negate, scalar(B), false, nullptr},
        {AstOp::Negate, light, false, nullptr},
        {AstOp::PreIncrement, vec(U, 2), true, vec(U, 2)},
        {AstOp::PostDecrement, vec(B, 2), false, nullptr},
        {AstOp::LogicalNot, vec(B, 2), true, vec(B, 2)},
        {AstOp::LogicalNot, scalar(F), false, nullptr},
        {AstOp::BitwiseNot, scalar(U16), true, scalar(U16)},
        {AstOp::BitwiseNot, scalar(F), false, nullptr},
        {AstOp::Dereference, mStore.getPointerType(light), true, light},
        {AstOp::Dereference, light, false, nullptr},
        {AstOp::AddressOf, tex, true, mStore.getPointerType(tex)},
        {AstOp::AddressOf, vec(F, 4), false, nullptr},
        {AstOp::ConstructArray, mStore.getArrayType(scalar(F), 3), true, mStore.getArrayType(scalar(F), 3)},
        {AstOp::ConstructArray, scalar(F), false, nullptr},
        {AstOp::ConstructFloat3, vec(H, 3), true, vec(H, 3)},
        {AstOp::ConstructFloat4x3, mat(F, 4, 3), true, mat(F, 4, 3)},
        {AstOp::ConstructFloat3, vec(I, 3), false, nullptr},
        {AstOp::BuiltinSin, scalar(B), false, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(astOpName(c.op)) + " " + name(c.operand));
        AST_SymbolNode* operand = symbol("o", c.operand, QUALIFIER_PERWAVE);
        operand->type.mangledName = "cached_";
        AST_UnaryNode* node = newInArena<AST_UnaryNode>(mArena, c.op, operand);
        ASSERT_EQ(node->promote(mContext), c.fits);
        if (!c.fits)
        {
            EXPECT_EQ(node->type.type, nullptr);
            continue;
        }
        EXPECT_EQ(node->type.type, c.result);
        EXPECT_EQ(node->type.qualifiers, uint32_t(QUALIFIER_PERWAVE));
        bool typeChanged = c.op == AstOp::Dereference || c.op == AstOp::AddressOf;
        EXPECT_EQ(node->type.mangledName == nullptr, typeChanged);
    }
}

TEST_F(OperatorPromotionTest, AccessQualifiersOfTextureTypes)
{
    struct Case
    {
        const char* what;
        const QsTType* type;
        const char* access;
        bool accepted;
        bool readable;
        bool writable;
    };
    const Case cases[] = {
        {"texture2D write", texture(QsTType::TEXTURE_2D, 1, 0), "write", true, false, true},
        {"texture2D readwrite", texture(QsTType::TEXTURE_2D, 1, 0), "readwrite", true, true, true},
        {"texture2D none", texture(QsTType::TEXTURE_2D, 1, 1), "none", true, false, false},
        {"texture3D read", texture(QsTType::TEXTURE_3D, 0, 1), "read", true, true, false},
        {"texture2DMS write", texture(QsTType::TEXTURE_2D_MS, 1, 0), "write", false, false, false},
        {"texture2DDepth write", texture(QsTType::TEXTURE_2D, 1, 0, QsTType::DEPTH_KIND_DEPTH), "write", false, false,
         false},
        {"texture2DDepth read", texture(QsTType::TEXTURE_2D, 1, 0, QsTType::DEPTH_KIND_DEPTH), "read", true, true,
         false},
        {"textureCubeShadow read", texture(QsTType::TEXTURE_CUBE, 1, 0, QsTType::DEPTH_KIND_SHADOW), "read", false,
         false, false},
        {"texture3DArray read", texture(QsTType::TEXTURE_3D, 1, 0, 0, 1), "read", false, false, false},
        {"textureBufferArray read", texture(QsTType::TEXTURE_BUFFER, 1, 0, 0, 1), "read", false, false, false},
        {"textureCubeArray readwrite", texture(QsTType::TEXTURE_CUBE, 1, 0, 0, 1), "readwrite", true, true, true},
        {"frameBuffer write", texture(QsTType::TEXTURE_FRAME_BUFFER, 1, 0), "write", false, false, false},
        {"structBuffer readwrite", texture(QsTType::TEXTURE_STRUCTURED_BUFFER, 1, 0), "readwrite", true, true, true},
        {"texture2D rw", texture(QsTType::TEXTURE_2D, 1, 0), "rw", false, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        FullType type = full(c.type);
        type.mangledName = "cached_";
        ASSERT_EQ(type.applyAccessQualifier(c.access), c.accepted);
        if (!c.accepted)
        {
            EXPECT_EQ(type.type, c.type);
            EXPECT_NE(type.mangledName, nullptr);
            continue;
        }
        EXPECT_EQ(type.type->getDimension(), c.type->getDimension());
        EXPECT_EQ(type.type->depthKind, c.type->depthKind);
        EXPECT_EQ(type.type->isArrayTexture(), c.type->isArrayTexture());
        EXPECT_EQ(type.type->isWritable(), c.writable);
        if (c.writable)
        {
            EXPECT_EQ(type.type->isReadable(), c.readable);
        }
        EXPECT_EQ(type.mangledName, nullptr);
    }
}

TEST_F(OperatorPromotionTest, TheElementOfATextureTypeKeepsItsKindAndAccess)
{
    FullType type = full(texture(QsTType::TEXTURE_2D, 1, 1, 0, 1));
    type.mangledName = "cached_";
    type.setTemplateElement(full(vec(H, 4)));
    EXPECT_EQ(name(type.type), "texture2DArray<half4, access::readwrite>");
    EXPECT_EQ(type.mangledName, nullptr);

    // Only texture types take an element.
    FullType number = full(scalar(F));
    number.setTemplateElement(full(vec(H, 4)));
    EXPECT_EQ(number.type, scalar(F));
}
}
