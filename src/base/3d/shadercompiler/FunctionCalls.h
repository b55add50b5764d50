#pragma once
// Calls in QiSL source: finding the function a call means among overloads and generic functions,
// converting the arguments to the parameters, and building constructors (a type written as the
// callee: float3(...), a struct or an array). The operations report their own errors through the
// context and answer null (or true from the checks) when they refused; the parser then carries on
// with a placeholder so more errors can be found. The context comes last, as with the tree
// builders.
#include <cstdint>

#include "base/3d/shader/FullType.h"
#include "base/3d/shadercompiler/AstOp.h"

class AST_Node;
class AST_TypedNode;
class QsTFunction;
class ShaderParseContext;
struct QsTType;

// The function a call prototype (callee name, one parameter per argument) means: an exact mangled
// name, else the overloads of the first scope outward that has any. inOutermost tells whether it
// is a built-in; binding is the AnyType a generic candidate bound. Null after reporting an
// ambiguous call, no match or an undeclared name.
QsTFunction* resolveFunctionCall(const SourceLocation& location, const QsTFunction& call, bool& inOutermost,
                                 const QsTType*& binding, ShaderParseContext& context);
// The arguments (one node, or an op-0 aggregate of them) converted to the callee's parameter
// types; null with failingIndex set when one does not convert.
AST_Node* promoteCallArguments(AST_Node* arguments, const QsTFunction& callee, int32_t& failingIndex,
                               const SourceLocation& location, ShaderParseContext& context);
AST_TypedNode* convertArgument(AST_TypedNode* argument, const FullType& parameter, const SourceLocation& location,
                               ShaderParseContext& context);
// Whether an argument may be passed for a parameter without conversion.
bool sameTemplateType(const FullType& argument, const FullType& parameter);

// The checks of a constructor call's arguments against the target type of the prototype; true
// when an error was reported. outType is the constructed type with the arguments' uniformity.
bool checkConstructorArguments(const SourceLocation& location, AST_Node* arguments, const QsTFunction& prototype,
                               AstOp op, FullType& outType, ShaderParseContext& context);
// The prototype is the parser's call record; declarations with a brace list have none.
AST_TypedNode* BuildConstructor(AST_Node* arguments, const FullType& target, AstOp op, const QsTFunction* prototype,
                                const SourceLocation& location, ShaderParseContext& context);
// One argument brought to the target type. A piece (one of several arguments) only takes the
// target's basic type; a whole argument is also wrapped into the constructor of the target.
AST_TypedNode* constructFromArgument(const FullType& target, AstOp op, AST_TypedNode* argument,
                                     const SourceLocation& location, bool piece, ShaderParseContext& context);
// A struct member's value; number counts from 1 for the message.
AST_TypedNode* constructStructMember(AST_TypedNode* argument, const FullType& member, int32_t number,
                                     const SourceLocation& location, bool piece, ShaderParseContext& context);
