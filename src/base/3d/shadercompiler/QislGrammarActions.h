#pragma once
// The actions of the QiSL grammar: what each production does when the parser reduces it. They
// pick values out of the right-hand symbols, call the checks and tree builders of the parse
// context, and decide what the left-hand symbol holds when something fails; a failure is reported,
// the error flag set, and parsing goes on with a fallback value.
#include <cstdint>

#include "base/3d/shader/FullType.h"
#include "base/3d/shadercompiler/AstOp.h"
#include "base/3d/shadercompiler/QislScanner.h"

class AST_Node;
class AST_TypedNode;
class QsTFunction;
class ShaderParseContext;

namespace qisl_actions
{
enum class ArrayForm
{
    None,
    Unsized,
    Sized,
};

// Every field cleared and the context's current location: the value of an empty production.
QislTokenValue emptyValue(const ShaderParseContext& context);
AST_TypedNode* typedNode(AST_Node* node);

// --- Expressions ---
AST_Node* variableReference(const QislTokenValue& identifier, ShaderParseContext& context);
AST_Node* literal(uint32_t basicType, const QislTokenValue& token, ShaderParseContext& context);
AST_Node* indexExpression(AST_Node* base, AST_Node* index, const SourceLocation& location,
                          ShaderParseContext& context);
AST_Node* fieldSelection(AST_Node* base, const SourceLocation& dotLocation, const QislTokenValue& field,
                         ShaderParseContext& context);
AST_Node* stepExpression(AstOp op, const char* text, AST_Node* operand, const SourceLocation& location,
                         ShaderParseContext& context);
AST_Node* indexToUint(AST_Node* index, ShaderParseContext& context);
AST_Node* unaryExpression(AstOp op, AST_Node* operand, const SourceLocation& location, ShaderParseContext& context);
AST_Node* castExpression(const FullType& type, AST_Node* operand, const SourceLocation& location,
                         ShaderParseContext& context);
AST_Node* binary(AstOp op, const QislTokenValue& left, const QislTokenValue& right, const QislTokenValue& operatorToken,
                 const char* text, bool comparison, ShaderParseContext& context);
AST_Node* conditional(AST_Node* condition, AST_Node* trueExpression, AST_Node* falseExpression,
                      const SourceLocation& location, ShaderParseContext& context);
AST_Node* assignment(AstOp op, AST_Node* target, AST_Node* value, const SourceLocation& location,
                     ShaderParseContext& context);
AST_Node* comma(AST_Node* left, AST_Node* right, const SourceLocation& location, ShaderParseContext& context);

// --- Calls ---
void constructorIdentifier(QislTokenValue& out, const FullType& type, ShaderParseContext& context);
void namedIdentifier(QislTokenValue& out, const QislTokenValue& name, ShaderParseContext& context);
// False when the argument is missing: the parse is abandoned.
bool appendArgument(QislTokenValue& call, AST_Node* list, AST_Node* argument, const SourceLocation& location,
                    ShaderParseContext& context);
void methodCall(QislTokenValue& call, AST_Node* object, ShaderParseContext& context);
AST_Node* buildCall(QsTFunction* function, AST_Node* arguments, const SourceLocation& location,
                    ShaderParseContext& context);

// --- Function prototypes and parameters ---
QsTFunction* functionHeader(const FullType& returnType, const char* name, ShaderParseContext& context);
void addParameter(QsTFunction* function, const QislParameterValue& parameter, bool first, ShaderParseContext& context);
void completePrototype(QislTokenValue& prototype, const SourceLocation& closeLocation, ShaderParseContext& context);
QislParameterValue parameter(const FullType& type, const QislTokenValue& name, const char* semantic, ArrayForm form,
                             const SourceLocation& bracketLocation, AST_Node* size, ShaderParseContext& context);
QislParameterValue qualifyParameter(uint32_t qualifiers, const QislParameterValue& parameter,
                                    ShaderParseContext& context);
QislParameterValue unnamedParameter(const FullType& type, ShaderParseContext& context);

// --- Variable declarations ---
// The first declarator of a list; out receives the node and the list's declared type.
void declareFirst(QislTokenValue& out, const FullType& type, const QislTokenValue& name, const char* semantic,
                  ArrayForm form, const QislTokenValue* bracket, AST_Node* size, const QislTokenValue* initializer,
                  ShaderParseContext& context, const SourceLocation& equalLocation = SourceLocation{});
// A further declarator, of the list's element type; the list's new node.
AST_Node* declareMore(QislTokenValue& list, const QislTokenValue& name, const char* semantic, ArrayForm form,
                      const QislTokenValue* bracket, AST_Node* size, const QislTokenValue* initializer,
                      ShaderParseContext& context, const SourceLocation& equalLocation = SourceLocation{});
AST_Node* declareSystemVariable(const QislTokenValue& keyword, AST_Node* initializer,
                                const SourceLocation& equalLocation, ShaderParseContext& context);

// --- Types ---
FullType fullySpecifiedType(uint32_t qualifiers, const FullType& type, ShaderParseContext& context);
FullType arrayTypeSpecifier(const FullType& type, const SourceLocation& location, AST_Node* size, bool sized,
                            ShaderParseContext& context);
FullType pointerTypeSpecifier(const FullType& type, const SourceLocation& location, ShaderParseContext& context);
FullType keywordType(uint32_t basicType, const SourceLocation& location, ShaderParseContext& context);
FullType templatedType(const QislTokenValue& templateToken, const FullType& inner, const QislTokenValue* space,
                       const QislTokenValue* access, ShaderParseContext& context);
FullType userType(const QislTokenValue& name, ShaderParseContext& context);

// --- Structs ---
FullType declareStruct(uint32_t qualifiers, const QislTokenValue& name, QislMemberList* members,
                       ShaderParseContext& context);
void addMember(QislTokenValue& list, const QislTokenValue& declaration, ShaderParseContext& context);
FullType structFieldType(const FullType& type, ShaderParseContext& context);
void structDeclaration(QislTokenValue& out, const FullType& fieldType, const QislTokenValue& declarator,
                       ShaderParseContext& context);
void structDeclarator(QislTokenValue& out, const char* name, const char* semantic, bool brackets,
                      const SourceLocation* bracketLocation, AST_Node* size, ShaderParseContext& context);

// --- Statements ---
// A statement list as a Sequence; endLocation (the closing brace) when given.
AST_Node* sequence(AST_Node* list, const SourceLocation* endLocation, ShaderParseContext& context);
AST_Node* ifStatement(AST_Node* condition, AST_Node* thenBranch, AST_Node* elseBranch, const SourceLocation& location,
                      ShaderParseContext& context);
AST_Node* declaringCondition(const FullType& type, const QislTokenValue& name, AST_Node* initializer,
                             ShaderParseContext& context);
AST_Node* forLoop(AST_Node* init, AST_Node* condition, AST_Node* increment, AST_Node* body,
                  const SourceLocation& parenLocation, const SourceLocation& forLocation, ShaderParseContext& context);
AST_Node* loopJump(AstOp op, const SourceLocation& location, ShaderParseContext& context);
AST_Node* returnStatement(AST_Node* value, const SourceLocation& location, ShaderParseContext& context);

// --- Function definitions ---
// Between a definition's prototype and its body: the function takes its place in the scope, its
// parameters get a scope of their own, and the prototype's node becomes the parameter list.
void beginFunctionBody(QislTokenValue& prototype, ShaderParseContext& context);
AST_Node* finishFunctionDefinition(const QislTokenValue& prototype, AST_Node* body, ShaderParseContext& context);
}
