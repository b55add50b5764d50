#pragma once
// Building expression nodes of the syntax tree: binary operators with their implicit conversions,
// basic-type conversions of values, and the folding of constant operands while building, so that
// later passes see folded constants. The operations answer null when they refuse and leave the
// message to their caller, except for the few errors they report themselves (a constant that does
// not fit the other operand's type; internal errors). Nodes come from the context's arena, types
// from its store; the context is the last argument of each.
#include <cstdint>

#include "base/3d/shader/FullType.h"
#include "base/3d/shadercompiler/AstOp.h"

class AST_ConstantNode;
class AST_TypedNode;
class ShaderParseContext;

// The uniformity class of a result of two values: "global" when both are uniform or global,
// "perwave" when both are at least perwave, none otherwise.
uint32_t binaryUniformity(uint32_t leftQualifiers, uint32_t rightQualifiers);
// The uniformity class of a value converted from one.
uint32_t conversionUniformity(uint32_t qualifiers);
// The op converting a source basic type to a target basic type; Null when the pair is not one.
AstOp conversionOpFor(uint32_t targetBasicType, uint32_t sourceBasicType);

// A binary operator (Add .. LogicalAnd): the operands converted to a common basic type, the node
// promoted, and folded when both operands are constants. Null when the operands do not fit.
AST_TypedNode* BuildBinaryMath(AstOp op, AST_TypedNode* left, AST_TypedNode* right, const SourceLocation& location,
                               ShaderParseContext& context);
// The node as the basic type the op names (a scalar constructor) or the target has, in the node's
// own shape: itself when nothing changes, a folded constant, or a conversion node.
AST_TypedNode* ConvertBasicType(AstOp op, const FullType& target, AST_TypedNode* node, ShaderParseContext& context);
AST_ConstantNode* FoldConstantConversion(uint32_t basicType, AST_ConstantNode* constant, ShaderParseContext& context);
// Arithmetic, shifts and bitwise operators on two numeric constants of one type; null for any
// other op or operands.
AST_ConstantNode* FoldBinaryConstants(AstOp op, AST_ConstantNode* left, AST_ConstantNode* right,
                                      ShaderParseContext& context);
// A constant of the type with zero components.
AST_ConstantNode* BuildConstant(const FullType& type, const SourceLocation& location, ShaderParseContext& context);
