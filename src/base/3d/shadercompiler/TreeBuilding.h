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

class AST_AggregateNode;
class AST_Branch;
class AST_ConstantNode;
class AST_DeclarationNode;
class AST_Loop;
class AST_Node;
class AST_SelectionNode;
class AST_SymbolNode;
class AST_TypedNode;
class QsTVariable;
class ShaderParseContext;
struct SwizzleSelection;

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

// The value type with another basic type in the same shape (scalar, vector of n, rows x columns).
FullType sameShapeAs(const QsTType* type, uint32_t basicType, uint32_t qualifiers, ShaderParseContext& context);
// The scalar constructor op of a basic type (ConstructFloat for anything that is not one).
AstOp scalarConstructorOp(uint32_t basicType);

// An assignment or compound assignment (Assign .. ShiftRightAssign) of value to target, with the
// value converted to the target's basic type. Initialising relaxes the const rule: a const
// target may be initialised, but a global or perwave one only from a value as uniform as it.
AST_TypedNode* BuildAssignment(AstOp op, AST_TypedNode* target, AST_TypedNode* value, const SourceLocation& location,
                               bool initialising, ShaderParseContext& context);
AST_TypedNode* buildAssignmentNode(ShaderParseContext& context, AstOp op, AST_TypedNode* target, AST_TypedNode* value,
                                   const SourceLocation& location);
// base[index]: the element, row or component type. A constant index out of range is reported and
// the node still returned, so the parse goes on.
AST_TypedNode* BuildIndex(AST_TypedNode* base, AST_TypedNode* index, const SourceLocation& location,
                          ShaderParseContext& context);
// A unary operator or a scalar conversion constructor; the operand is taken untyped so that a
// statement where an expression belongs is caught here.
AST_TypedNode* AddUnaryMath(AstOp op, AST_Node* operand, const SourceLocation& location, ShaderParseContext& context);
AST_ConstantNode* FoldNegation(AstOp op, AST_ConstantNode* constant, ShaderParseContext& context);
// condition ? trueExpr : falseExpr, the branches brought to one type.
AST_SelectionNode* BuildConditional(AST_TypedNode* condition, AST_TypedNode* trueExpr, AST_TypedNode* falseExpr,
                                    const SourceLocation& location, ShaderParseContext& context);

// --- Statements and lists ---
AST_TypedNode* BuildComma(AST_TypedNode* left, AST_TypedNode* right, const SourceLocation& location,
                          ShaderParseContext& context);
AST_SelectionNode* BuildIfStatement(AST_TypedNode* condition, AST_Node* trueStatement, AST_Node* falseStatement,
                                    const SourceLocation& location, ShaderParseContext& context);
AST_Loop* BuildLoop(int32_t kind, AST_TypedNode* condition, AST_Node* increment, AST_Node* body,
                    const SourceLocation& location, ShaderParseContext& context);
AST_Branch* BuildBranch(AstOp op, const SourceLocation& location, ShaderParseContext& context);
AST_Branch* BuildBranchWithValue(AstOp op, AST_TypedNode* value, const SourceLocation& location,
                                 ShaderParseContext& context);
AST_AggregateNode* AppendToAggregate(AST_Node* left, AST_Node* right, const SourceLocation& location, AstOp op,
                                     ShaderParseContext& context);
AST_AggregateNode* WrapInAggregate(AST_Node* node, const SourceLocation& location, ShaderParseContext& context);
AST_AggregateNode* MarkAggregateOp(AST_Node* node, AstOp op, const SourceLocation& location,
                                   ShaderParseContext& context);
AST_Node* AppendAggregateChildren(AST_Node* list, AST_Node* other, ShaderParseContext& context);

// --- Declarations ---
// A declaration of the symbol, initialised through an assignment when an initializer is given;
// null (reported) when the initializer cannot initialise the variable.
AST_DeclarationNode* BuildDeclaration(AST_SymbolNode* symbol, AST_TypedNode* initializer,
                                      const SourceLocation& location, ShaderParseContext& context);
AST_DeclarationNode* makeDeclaration(const QsTVariable& variable, const SourceLocation& location,
                                     ShaderParseContext& context);
// The declaration appended to a Sequence list; a failed declaration leaves the list as it was.
AST_Node* AppendDeclaration(AST_Node* list, AST_SymbolNode* symbol, AST_TypedNode* initializer,
                            ShaderParseContext& context);
AST_Node* AppendVariableDeclaration(AST_Node* list, const QsTVariable& variable, AST_TypedNode* initializer,
                                    ShaderParseContext& context);

// --- Selections ---
// base.field on scalars, vectors, matrices and structs; on an error the base comes back unchanged.
AST_TypedNode* BuildFieldSelection(AST_TypedNode* base, const SourceLocation& dotLocation, const char* field,
                                   const SourceLocation& fieldLocation, ShaderParseContext& context);
AST_TypedNode* BuildVectorSwizzle(const SwizzleSelection& selection, AST_TypedNode* base,
                                  const SourceLocation& location, const SourceLocation& fieldLocation,
                                  ShaderParseContext& context);
AST_AggregateNode* BuildSwizzleIndexList(const SwizzleSelection& selection, const SourceLocation& location,
                                         ShaderParseContext& context);

// A function body written as assembly text; pure bodies may be removed when their result is unused.
AST_SymbolNode* BuildAsmBody(const char* text, const SourceLocation& location, bool pure, ShaderParseContext& context);
// The node's type, an array's element type for arrays; scalar float without a node.
FullType ElementFullType(const AST_TypedNode* node, ShaderParseContext& context);
