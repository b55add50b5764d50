#include "base/3d/shadercompiler/QislGrammarActions.h"

#include <cstring>

#include "base/3d/shader/QislCompiler.h"
#include "base/3d/shader/QsTStruct.h"
#include "base/3d/shader/QsTSymbol.h"
#include "base/3d/shader/QsTType.h"
#include "base/3d/shader/SymbolTable.h"
#include "base/3d/shadercompiler/AstNodes.h"
#include "base/3d/shadercompiler/FunctionCalls.h"
#include "base/3d/shadercompiler/ShaderParseContext.h"
#include "base/3d/shadercompiler/TreeBuilding.h"

namespace qisl_actions
{
namespace
{
FullType typeOrFloat(AST_Node* node, ShaderParseContext& context)
{
    AST_TypedNode* typed = typedNode(node);
    return typed != nullptr ? typed->type : context.scalarFullType(QsTType::BASE_FLOAT, 0);
}

FullType* arenaType(const FullType& type, ShaderParseContext& context)
{
    return newInArena<FullType>(context.arena, type);
}

// The type as an array of count elements (0: unsized); unchanged without a type store.
FullType arrayOf(const FullType& type, uint32_t count, ShaderParseContext& context)
{
    FullType result = type;
    if (context.compiler != nullptr && type.type != nullptr)
    {
        result.type = context.compiler->getArrayType(type.type, count);
        result.mangledName = nullptr;
    }
    return result;
}

QsTVariable* findVariable(const char* name, ShaderParseContext& context)
{
    QsTSymbol* symbol = context.symbolTable.find(name);
    return symbol != nullptr && symbol->isVariable() ? static_cast<QsTVariable*>(symbol) : nullptr;
}

QsTFunction* newFunction(const char* name, const FullType& returnType, AstOp op, const SourceLocation& prototype,
                         const SourceLocation& definition, ShaderParseContext& context)
{
    QsTFunction* function =
        newInArena<QsTFunction>(context.arena, name, returnType, astOpIndex(op), context.arena);
    function->setPrototypeLocation(prototype);
    function->setDefinitionLocation(definition);
    return function;
}

void appendArgumentType(QsTFunction* function, AST_Node* argument, ShaderParseContext& context)
{
    QsTParameter parameter;
    parameter.type = copyFullType(typeOrFloat(argument, context), context.arena);
    function->appendParameter(parameter);
}

// A failed constructor or built-in call: an empty aggregate of the operator with the result type.
AST_Node* emptyOperation(AstOp op, const FullType& type, const SourceLocation& location, ShaderParseContext& context)
{
    AST_AggregateNode* node = MarkAggregateOp(nullptr, op, location, context);
    node->type = type;
    return node;
}

// Constructors, casts and built-in operations: checked, then built.
AST_Node* buildOperation(QsTFunction* function, AstOp op, AST_Node* arguments, const SourceLocation& location,
                         ShaderParseContext& context)
{
    FullType result = context.scalarFullType(QsTType::BASE_VOID, 0);
    if (checkConstructorArguments(location, arguments, *function, op, result, context))
    {
        context.setErrorFlag();
        return emptyOperation(op, result, location, context);
    }
    AST_Node* node = BuildConstructor(arguments, result, op, function, location, context);
    if (node == nullptr)
        return emptyOperation(op, result, location, context);
    return node;
}

AST_ConstantNode* zeroConstant(const FullType& type, const SourceLocation& location, ShaderParseContext& context)
{
    FullType constType = type;
    constType.qualifiers |= QUALIFIER_CONST;
    return BuildConstant(constType, location, context);
}

// The declaration of a variable the name finds, or none.
AST_Node* declarationOfName(const char* name, const SourceLocation& location, ShaderParseContext& context)
{
    QsTVariable* variable = findVariable(name, context);
    return variable != nullptr ? makeDeclaration(*variable, location, context) : nullptr;
}

FullType elementTypeOfList(const QislTokenValue& list, ShaderParseContext& context)
{
    FullType type = list.node != nullptr ? ElementFullType(typedNode(list.node), context) : list.type;
    if (list.node == nullptr && type.type != nullptr && type.type->kind == QsTType::KIND_ARRAY)
        type.type = type.type->element;
    type.semantic = nullptr;
    type.mangledName = nullptr;
    return type;
}
}

QislTokenValue emptyValue(const ShaderParseContext& context)
{
    QislTokenValue value;
    std::memset(static_cast<void*>(&value), 0, sizeof(value));
    value.type = FullType();
    value.location = context.currentLocation;
    return value;
}

AST_TypedNode* typedNode(AST_Node* node)
{
    return node != nullptr ? node->asTyped() : nullptr;
}

// --- Expressions ---------------------------------------------------------------------------------

AST_Node* variableReference(const QislTokenValue& identifier, ShaderParseContext& context)
{
    QsTSymbol* symbol = identifier.symbol;
    QsTVariable* variable = nullptr;
    if (symbol == nullptr)
    {
        // Declared here as a float, so later uses of the name are quiet.
        context.reportError(identifier.location, "undeclared identifier", identifier.text);
        context.setErrorFlag();
        variable = newInArena<QsTVariable>(context.arena, identifier.text,
                                           context.scalarFullType(QsTType::BASE_FLOAT, 0), context.arena);
        context.symbolTable.insert(variable);
    }
    else if (!symbol->isVariable())
    {
        context.reportError(identifier.location, "variable expected", identifier.text);
        context.setErrorFlag();
        variable = newInArena<QsTVariable>(context.arena, identifier.text,
                                           context.scalarFullType(QsTType::BASE_FLOAT, 0), context.arena);
    }
    else
    {
        variable = static_cast<QsTVariable*>(symbol);
    }
    const AST_ConstantNode* value =
        variable->constantValue != nullptr ? variable->constantValue->asConstant() : nullptr;
    if ((variable->type.qualifiers & QUALIFIER_CONST) != 0 && value != nullptr)
    {
        AST_ConstantNode* constant = BuildConstant(variable->type, identifier.location, context);
        constant->copyConstantValues(*value);
        return constant;
    }
    return makeSymbolNode(*variable, identifier.location, context.arena);
}

AST_Node* literal(uint32_t basicType, const QislTokenValue& token, ShaderParseContext& context)
{
    AST_ConstantNode* constant = BuildConstant(context.scalarFullType(basicType, 0), token.location, context);
    switch (basicType)
    {
    case QsTType::BASE_UINT:
    case QsTType::BASE_INT:
        constant->setIntComponent(0, token.intValue, basicType);
        break;
    case QsTType::BASE_FLOAT:
        constant->setFloatComponent(0, token.floatValue, basicType);
        break;
    default:
        constant->setBoolComponent(0, token.boolValue != 0);
        break;
    }
    return constant;
}

AST_Node* indexExpression(AST_Node* base, AST_Node* index, const SourceLocation& location,
                          ShaderParseContext& context)
{
    if (AST_Node* node = BuildIndex(typedNode(base), typedNode(index), location, context))
        return node;
    AST_ConstantNode* zero = BuildConstant(context.scalarFullType(QsTType::BASE_FLOAT, 0), location, context);
    zero->setFloatComponent(0, 0.0f, QsTType::BASE_FLOAT);
    return zero;
}

AST_Node* fieldSelection(AST_Node* base, const SourceLocation& dotLocation, const QislTokenValue& field,
                         ShaderParseContext& context)
{
    AST_TypedNode* object = typedNode(base);
    if (object != nullptr && object->isPointerNode())
    {
        if (AST_TypedNode* dereferenced = AddUnaryMath(AstOp::Dereference, object, dotLocation, context))
            object = dereferenced;
    }
    if (object == nullptr)
        return base;
    return BuildFieldSelection(object, dotLocation, field.text, field.location, context);
}

AST_Node* stepExpression(AstOp op, const char* text, AST_Node* operand, const SourceLocation& location,
                         ShaderParseContext& context)
{
    AST_TypedNode* typed = typedNode(operand);
    if (context.checkLValue(location, text, typed))
        context.setErrorFlag();
    if (AST_TypedNode* node = AddUnaryMath(op, operand, location, context))
        return node;
    context.reportUnaryOperandError(location, text, typeOrFloat(operand, context));
    context.setErrorFlag();
    return operand;
}

AST_Node* indexToUint(AST_Node* index, ShaderParseContext& context)
{
    AST_TypedNode* typed = typedNode(index);
    if (context.checkScalarIndex(typed, "[]"))
        context.setErrorFlag();
    if (typed == nullptr)
        return index;
    AST_TypedNode* converted = constructFromArgument(context.scalarFullType(QsTType::BASE_UINT, 0),
                                                     AstOp::ConstructUint, typed, typed->location, true, context);
    if (converted == nullptr)
    {
        context.reportError(typed->location, "cannot convert to index", "[]");
        context.setErrorFlag();
        return index;
    }
    return converted;
}

AST_Node* unaryExpression(AstOp op, AST_Node* operand, const SourceLocation& location, ShaderParseContext& context)
{
    if (op == AstOp::Null)
        return operand;
    if (AST_TypedNode* node = AddUnaryMath(op, operand, location, context))
        return node;
    const char* text = "-";
    switch (op)
    {
    case AstOp::LogicalNot:
        text = "!";
        break;
    case AstOp::BitwiseNot:
        text = "~";
        break;
    case AstOp::Dereference:
        text = "*";
        break;
    case AstOp::AddressOf:
        text = "&";
        break;
    default:
        break;
    }
    context.reportUnaryOperandError(location, text, typeOrFloat(operand, context));
    context.setErrorFlag();
    return operand;
}

AST_Node* castExpression(const FullType& type, AST_Node* operand, const SourceLocation& location,
                         ShaderParseContext& context)
{
    FullType target = type;
    AstOp op = constructorOpFor(target);
    if (op == AstOp::Null)
    {
        context.reportError(type.location, "cannot cast this type", fullTypeBasicName(type));
        context.setErrorFlag();
        target = context.scalarFullType(QsTType::BASE_FLOAT, 0);
        op = AstOp::ConstructFloat;
    }
    QsTFunction* function = newFunction("", target, op, type.location, location, context);
    if (operand != nullptr)
        appendArgumentType(function, operand, context);
    return buildOperation(function, op, operand, location, context);
}

AST_Node* binary(AstOp op, const QislTokenValue& left, const QislTokenValue& right, const QislTokenValue& operatorToken,
                 const char* text, bool comparison, ShaderParseContext& context)
{
    return context.binaryOperation(op, typedNode(left.node), typedNode(right.node), operatorToken.location, text,
                                   comparison);
}

AST_Node* conditional(AST_Node* condition, AST_Node* trueExpression, AST_Node* falseExpression,
                      const SourceLocation& location, ShaderParseContext& context)
{
    if (context.checkScalarBooleanCondition(location, typedNode(condition)))
        context.setErrorFlag();
    if (AST_Node* node = BuildConditional(typedNode(condition), typedNode(trueExpression), typedNode(falseExpression),
                                          location, context))
        return node;
    context.reportBinaryOperandError(location, ":", typeOrFloat(trueExpression, context),
                                     typeOrFloat(falseExpression, context));
    context.setErrorFlag();
    return falseExpression;
}

AST_Node* assignment(AstOp op, AST_Node* target, AST_Node* value, const SourceLocation& location,
                     ShaderParseContext& context)
{
    AST_TypedNode* left = typedNode(target);
    AST_TypedNode* right = typedNode(value);
    if (context.checkLValue(location, "assign", left))
        context.setErrorFlag();
    AST_TypedNode* node = left != nullptr && right != nullptr ? buildAssignmentNode(context, op, left, right, location)
                                                              : nullptr;
    if (node == nullptr)
    {
        context.reportAssignmentError(location, "assign", typeOrFloat(target, context), typeOrFloat(value, context));
        context.setErrorFlag();
        return target;
    }
    if (left->isArrayNode() || right->isArrayNode())
        context.setErrorFlag();
    return node;
}

AST_Node* comma(AST_Node* left, AST_Node* right, const SourceLocation& location, ShaderParseContext& context)
{
    if (AST_Node* node = BuildComma(typedNode(left), typedNode(right), location, context))
        return node;
    context.reportBinaryOperandError(location, ",", typeOrFloat(left, context), typeOrFloat(right, context));
    context.setErrorFlag();
    return right;
}

// --- Calls ---------------------------------------------------------------------------------------

void constructorIdentifier(QislTokenValue& out, const FullType& type, ShaderParseContext& context)
{
    FullType target = type;
    if (target.qualifiers != 0)
    {
        ArenaScope scope(&context.arena);
        SmallBuffer names = qualifierText(target.qualifiers, true);
        context.reportError(target.location, "qualifiers are not allowed here", names.c_str());
        context.setErrorFlag();
        target.qualifiers = 0;
    }
    AstOp op = AstOp::ConstructStruct;
    if (!isStructType(target))
    {
        op = constructorOpFor(target);
        if (op == AstOp::Null)
        {
            context.reportError(target.location, "cannot construct this type", fullTypeBasicName(target));
            context.setErrorFlag();
            target = context.scalarFullType(QsTType::BASE_FLOAT, 0);
            target.location = type.location;
            op = AstOp::ConstructFloat;
        }
    }
    out.function = newFunction("", target, op, type.location, type.location, context);
    out.node = nullptr;
}

void namedIdentifier(QislTokenValue& out, const QislTokenValue& name, ShaderParseContext& context)
{
    if (context.checkReservedName(name.location, name.text))
        context.setErrorFlag();
    out.function = newFunction(name.text, context.scalarFullType(QsTType::BASE_VOID, 0), AstOp::Null, name.location,
                               name.location, context);
    out.node = nullptr;
}

bool appendArgument(QislTokenValue& call, AST_Node* list, AST_Node* argument, const SourceLocation& location,
                    ShaderParseContext& context)
{
    if (argument == nullptr)
        return false;
    appendArgumentType(call.function, argument, context);
    if (list == nullptr)
        call.node = argument;
    else
        call.node = AppendToAggregate(list, argument, location, AstOp::Null, context);
    return true;
}

void methodCall(QislTokenValue& call, AST_Node* object, ShaderParseContext& context)
{
    AST_TypedNode* typed = typedNode(object);
    QsTFunction* function = call.function;
    if (typed != nullptr && typed->isArrayNode() && std::strcmp(function->name, "length") == 0)
    {
        function->intrinsic = astOpIndex(AstOp::ArrayLength);
        call.node = object;
        return;
    }
    context.reportError(function->declarationLocation, "methods are not supported", function->name);
    context.setErrorFlag();
}

AST_Node* buildCall(QsTFunction* function, AST_Node* arguments, const SourceLocation& location,
                    ShaderParseContext& context)
{
    AstOp op = astOpFromIndex(function->getOp());
    if (op == AstOp::ArrayLength)
    {
        AST_TypedNode* array = typedNode(arguments);
        uint32_t size = array != nullptr ? arraySizeOf(array->type) : 0;
        if (size == 0)
        {
            context.reportError(location, "", function->name, "%s",
                                "array must be declared with a size before using this method");
            context.setErrorFlag();
        }
        AST_ConstantNode* length = BuildConstant(context.scalarFullType(QsTType::BASE_UINT, 0), location, context);
        length->setUintLength(size);
        return length;
    }
    if (op != AstOp::Null)
        return buildOperation(function, op, arguments, location, context);

    bool builtin = false;
    const QsTType* binding = nullptr;
    QsTFunction* callee = resolveFunctionCall(location, *function, builtin, binding, context);
    if (callee == nullptr)
    {
        context.setErrorFlag();
        return zeroConstant(context.scalarFullType(QsTType::BASE_FLOAT, 0), location, context);
    }
    if (std::strcmp(callee->getUniqueName(), function->getUniqueName()) != 0)
    {
        int32_t failing = 0;
        AST_Node* converted = promoteCallArguments(arguments, *callee, failing, location, context);
        if (converted == nullptr)
        {
            SourceLocation where = arguments != nullptr ? arguments->location : location;
            context.reportError(where, " unable to suitably promote arguments to function", callee->name,
                                "(parameter %u)", uint32_t(failing + 1));
            context.setErrorFlag();
            return zeroConstant(callee->returnType, location, context);
        }
        arguments = converted;
    }
    AstOp callOp = builtin && callee->getOp() != 0 ? astOpFromIndex(callee->getOp()) : AstOp::FunctionCall;
    AST_AggregateNode* call = MarkAggregateOp(arguments, callOp, location, context);
    if (callOp == AstOp::FunctionCall)
    {
        call->name = callee->getUniqueName();
        call->plainName = callee->name;
    }
    call->type = callee->returnType;
    uint32_t count = callee->getParameterCount();
    for (uint32_t i = 0; i < count && i < call->children.size(); ++i)
    {
        if ((callee->getParameter(i).type.qualifiers & QUALIFIER_DIRECTION_OUT) == 0)
            continue;
        AST_Node* argument = call->children[i];
        if (context.checkLValue(argument->location, "assign", typedNode(argument)))
        {
            context.reportError(argument->location, "Constant value cannot be passed for 'out' or 'inout' parameters.",
                                "Error");
            context.setErrorFlag();
        }
    }
    return call;
}

// --- Function prototypes and parameters ----------------------------------------------------------

QsTFunction* functionHeader(const FullType& returnType, const char* name, ShaderParseContext& context)
{
    FullType type = returnType;
    uint32_t qualifiers = type.qualifiers;
    if (context.checkReturnQualifiers(type.location, type, qualifiers))
        context.setErrorFlag();
    type.qualifiers = qualifiers;
    return newFunction(name, type, AstOp::Null, type.location, type.location, context);
}

void addParameter(QsTFunction* function, const QislParameterValue& parameter, bool first, ShaderParseContext& context)
{
    if (parameter.type == nullptr)
        return;
    if (isVoidType(*parameter.type))
    {
        // "(void)" declares no parameters; void after another parameter is an error.
        if (!first)
        {
            context.reportError(parameter.type->location, "cannot be an argument type except for '(void)'", "void");
            context.setErrorFlag();
        }
        return;
    }
    QsTParameter record;
    record.name = parameter.name;
    record.semantic = parameter.semantic;
    record.type = *parameter.type;
    function->appendParameter(record);
}

void completePrototype(QislTokenValue& prototype, const SourceLocation& closeLocation, ShaderParseContext& context)
{
    QsTFunction* function = prototype.function;
    QsTSymbol* earlier = context.symbolTable.find(function->getUniqueName());
    if (earlier != nullptr && earlier->isFunction())
    {
        QsTFunction* previous = static_cast<QsTFunction*>(earlier);
        if (differentTypes(previous->returnType, function->returnType))
        {
            context.reportError(function->declarationLocation, "overloaded functions must have the same return type",
                                function->name);
            context.setErrorFlag();
        }
        uint32_t count = function->getParameterCount();
        for (uint32_t i = 0; i < count && i < previous->getParameterCount(); ++i)
        {
            if (previous->getParameter(i).type.qualifiers != function->getParameter(i).type.qualifiers)
            {
                context.reportError(function->declarationLocation,
                                    "overloaded functions must have the same parameter qualifiers", function->name);
                context.setErrorFlag();
            }
        }
        function->setDefinitionLocation(previous->definitionLocation);
    }
    context.symbolTable.insert(function);
    prototype.location = closeLocation;
}

QislParameterValue parameter(const FullType& type, const QislTokenValue& name, const char* semantic, ArrayForm form,
                             const SourceLocation& bracketLocation, AST_Node* size, ShaderParseContext& context)
{
    FullType declared = type;
    if (form == ArrayForm::None && isVoidType(type))
    {
        context.reportError(name.location, "illegal use of type 'void'", name.text);
        context.setErrorFlag();
    }
    if (context.checkReservedName(name.location, name.text))
        context.setErrorFlag();
    if (form != ArrayForm::None)
    {
        if (context.checkArrayElementType(bracketLocation, type))
        {
            context.setErrorFlag();
        }
        else
        {
            uint32_t count = 0;
            if (form == ArrayForm::Sized && context.evaluateArraySize(bracketLocation, typedNode(size), count))
                context.setErrorFlag();
            declared = arrayOf(type, count, context);
        }
    }
    declared.location = name.location;
    return QislParameterValue{name.text, semantic, arenaType(declared, context)};
}

QislParameterValue qualifyParameter(uint32_t qualifiers, const QislParameterValue& parameter,
                                    ShaderParseContext& context)
{
    uint32_t checked = qualifiers;
    if (context.checkParameterQualifiers(parameter.type->location, nullptr, checked))
        context.setErrorFlag();
    parameter.type->qualifiers |= checked;
    return parameter;
}

QislParameterValue unnamedParameter(const FullType& type, ShaderParseContext& context)
{
    return QislParameterValue{nullptr, nullptr, arenaType(type, context)};
}

// --- Variable declarations -----------------------------------------------------------------------

namespace
{
// The steps every declarator takes; out is the declared variable's node or declaration pieces.
struct DeclaredVariable
{
    bool failed = false;          // the last step failed: no node
    bool declared = false;        // a node can be made from `variable`
    QsTVariable* variable = nullptr;
    AST_SymbolNode* symbol = nullptr; // with an initializer
    AST_TypedNode* initializer = nullptr;
    bool textureWithoutNode = false;
};

DeclaredVariable declareOne(FullType type, const QislTokenValue& name, const char* semantic, ArrayForm form,
                            const QislTokenValue* bracket, AST_Node* size, const QislTokenValue* initializer,
                            bool firstOfList, ShaderParseContext& context)
{
    DeclaredVariable result;
    const SourceLocation& at = name.location;
    SourceLocation bracketAt = bracket != nullptr ? bracket->location : at;
    bool hasInitializer = initializer != nullptr;
    if (context.checkVariableQualifiers(at, type, hasInitializer))
        context.setErrorFlag();

    if (!hasInitializer)
    {
        if (form == ArrayForm::None)
        {
            if (context.declareVariable(at, name.text, semantic, type))
                context.setErrorFlag();
            result.variable = findVariable(name.text, context);
            result.declared = result.variable != nullptr;
            return result;
        }
        if (context.checkArrayElementType(bracketAt, type))
        {
            context.setErrorFlag();
            if (form == ArrayForm::Unsized && firstOfList)
            {
                result.variable = findVariable(name.text, context);
                result.declared = result.variable != nullptr;
            }
            return result;
        }
        QsTVariable* variable = nullptr;
        if (form == ArrayForm::Unsized)
        {
            if (firstOfList)
            {
                if (context.declareVariableChecked(at, name.text, semantic, arrayOf(type, 0, context), variable))
                    context.setErrorFlag();
                result.variable = findVariable(name.text, context);
                result.declared = result.variable != nullptr;
                return result;
            }
            if (context.declareVariableChecked(at, name.text, semantic, type, variable))
                context.setErrorFlag();
            if (variable != nullptr && variable->type.type != nullptr &&
                variable->type.type->kind != QsTType::KIND_ARRAY)
                variable->type = arrayOf(variable->type, 0, context);
        }
        else
        {
            uint32_t count = 0;
            if (context.evaluateArraySize(bracketAt, typedNode(size), count))
                context.setErrorFlag();
            if (context.declareVariableChecked(at, name.text, semantic, arrayOf(type, count, context), variable))
                context.setErrorFlag();
        }
        result.variable = variable;
        result.declared = variable != nullptr;
        return result;
    }

    AST_TypedNode* value = typedNode(initializer->node);
    QsTVariable* existing = nullptr;
    FullType declared = type;
    if (form == ArrayForm::None && isTextureType(type))
    {
        // A texture cannot be assigned: the initializer is dropped.
        if (context.declareVariable(at, name.text, semantic, type))
            context.setErrorFlag();
        result.textureWithoutNode = true;
        result.variable = findVariable(name.text, context);
        result.declared = result.variable != nullptr;
        return result;
    }
    if (form == ArrayForm::Unsized)
    {
        uint32_t count = value != nullptr ? arraySizeOf(value->type) : 0;
        if (context.checkArrayElementType(bracketAt, type))
        {
            context.setErrorFlag();
            if (!firstOfList)
                declared = arrayOf(type, count, context);
        }
        else if (firstOfList)
        {
            declared = arrayOf(type, count, context);
            if (context.declareVariableChecked(at, name.text, semantic, declared, existing))
                context.setErrorFlag();
        }
        else
        {
            if (context.declareArrayVariable(at, name.text, type, existing))
                context.setErrorFlag();
            declared = arrayOf(type, count, context);
            if (existing != nullptr && existing->type.type != nullptr &&
                existing->type.type->kind != QsTType::KIND_ARRAY)
                existing->type = arrayOf(existing->type, count, context);
        }
    }
    else if (form == ArrayForm::Sized)
    {
        if (context.checkArrayElementType(bracketAt, type))
        {
            context.setErrorFlag();
        }
        else
        {
            uint32_t count = 0;
            if (context.evaluateArraySize(bracketAt, typedNode(size), count))
                context.setErrorFlag();
            declared = arrayOf(type, count, context);
            if (context.declareVariableChecked(at, name.text, semantic, declared, existing))
                context.setErrorFlag();
        }
    }
    if (value == nullptr)
    {
        result.failed = true;
        return result;
    }
    AST_SymbolNode* symbol = nullptr;
    if (context.declareInitializedVariableCore(at, name.text, semantic, declared, value, symbol, existing) ||
        symbol == nullptr)
    {
        context.setErrorFlag();
        result.failed = true;
        return result;
    }
    result.symbol = symbol;
    result.initializer = value;
    return result;
}
}

void declareFirst(QislTokenValue& out, const FullType& type, const QislTokenValue& name, const char* semantic,
                  ArrayForm form, const QislTokenValue* bracket, AST_Node* size, const QislTokenValue* initializer,
                  ShaderParseContext& context, const SourceLocation& equalLocation)
{
    DeclaredVariable result = declareOne(type, name, semantic, form, bracket, size, initializer, true, context);
    out.type = type;
    out.node = nullptr;
    if (result.failed)
        return;
    if (result.symbol != nullptr)
    {
        out.node = BuildDeclaration(result.symbol, result.initializer, equalLocation, context);
        return;
    }
    if (result.declared)
        out.node = makeDeclaration(*result.variable, name.location, context);
    else if (form == ArrayForm::Unsized && initializer == nullptr)
        out.node = declarationOfName(name.text, name.location, context);
}

AST_Node* declareMore(QislTokenValue& list, const QislTokenValue& name, const char* semantic, ArrayForm form,
                      const QislTokenValue* bracket, AST_Node* size, const QislTokenValue* initializer,
                      ShaderParseContext& context, const SourceLocation&)
{
    FullType type = elementTypeOfList(list, context);
    DeclaredVariable result = declareOne(type, name, semantic, form, bracket, size, initializer, false, context);
    if (result.failed)
        return nullptr;
    if (result.symbol != nullptr)
        return AppendDeclaration(list.node, result.symbol, result.initializer, context);
    if (result.textureWithoutNode || !result.declared)
        return list.node;
    return AppendVariableDeclaration(list.node, *result.variable, nullptr, context);
}

AST_Node* declareSystemVariable(const QislTokenValue& keyword, AST_Node* initializer,
                                const SourceLocation& equalLocation, ShaderParseContext& context)
{
    AST_TypedNode* value = typedNode(initializer);
    if (value == nullptr)
        return nullptr;
    FullType type = value->type;
    AST_SymbolNode* symbol = nullptr;
    if (context.declareInitializedVariableCore(keyword.location, keyword.text, nullptr, type, value, symbol, nullptr) ||
        symbol == nullptr)
    {
        context.setErrorFlag();
        return nullptr;
    }
    return BuildDeclaration(symbol, value, equalLocation, context);
}

// --- Types ---------------------------------------------------------------------------------------

FullType fullySpecifiedType(uint32_t qualifiers, const FullType& type, ShaderParseContext& context)
{
    FullType result = type;
    uint32_t checked = qualifiers;
    if (context.checkGlobalQualifiers(type.location, type, checked))
        context.setErrorFlag();
    result.qualifiers |= checked;
    return result;
}

FullType arrayTypeSpecifier(const FullType& type, const SourceLocation& location, AST_Node* size, bool sized,
                            ShaderParseContext& context)
{
    if (context.checkArrayElementType(location, type))
    {
        context.setErrorFlag();
        return type;
    }
    uint32_t count = 0;
    if (sized && context.evaluateArraySize(location, typedNode(size), count))
        context.setErrorFlag();
    return arrayOf(type, count, context);
}

FullType pointerTypeSpecifier(const FullType& type, const SourceLocation& location, ShaderParseContext& context)
{
    if (context.compiler == nullptr || type.type == nullptr)
        return type;
    FullType pointer = type;
    pointer.type = context.compiler->getPointerType(type.type);
    pointer.mangledName = nullptr;
    if (context.checkPointerTarget(location, pointer))
    {
        context.setErrorFlag();
        return type;
    }
    return pointer;
}

FullType keywordType(uint32_t basicType, const SourceLocation& location, ShaderParseContext& context)
{
    FullType type = context.scalarFullType(basicType, 0);
    type.location = location;
    return type;
}

FullType templatedType(const QislTokenValue& templateToken, const FullType& inner, const QislTokenValue* space,
                       const QislTokenValue* access, ShaderParseContext& context)
{
    FullType type = templateToken.type;
    type.location = templateToken.location;
    type.setTemplateElement(copyFullType(inner, context.arena));
    type.mangledName = nullptr;
    if (space != nullptr && access != nullptr)
    {
        if (std::strcmp(space->text, "access") != 0)
            context.reportError(space->location, "unknown qualifier namespace", space->text);
        else if (!type.applyAccessQualifier(access->text))
            context.reportError(access->location, "illegal 'access' qualifier", access->text);
    }
    return type;
}

FullType userType(const QislTokenValue& name, ShaderParseContext& context)
{
    FullType type = context.scalarFullType(QsTType::BASE_FLOAT, 0);
    if (name.symbol != nullptr && name.symbol->isVariable())
        type = static_cast<QsTVariable*>(name.symbol)->type;
    type.location = name.location;
    type.semantic = nullptr;
    return type;
}

// --- Structs -------------------------------------------------------------------------------------

FullType declareStruct(uint32_t qualifiers, const QislTokenValue& name, QislMemberList* members,
                       ShaderParseContext& context)
{
    uint32_t checked = qualifiers;
    if (context.checkStructQualifiers(name.location, checked))
        context.setErrorFlag();
    FullType type;
    type.compiler = context.compiler;
    type.location = name.location;
    if (context.compiler == nullptr)
        return context.scalarFullType(QsTType::BASE_FLOAT, 0);
    const QsTType* structType = context.compiler->findStruct(name.text);
    if (structType == nullptr)
    {
        structType = context.compiler->createStruct(name.text, checked);
        QsTStruct* definition = context.compiler->getOwnStruct(structType);
        for (QislMemberList* member = members; member != nullptr; member = member->next)
        {
            QsTStructMember record;
            record.name = member->name;
            record.semantic = member->semantic;
            record.type = member->type.type;
            record.qualifiers = member->type.qualifiers;
            definition->addMember(record);
        }
    }
    type.type = structType;
    QsTVariable* variable =
        newInArena<QsTVariable>(context.arena, name.text, type, context.arena, QISL_VARIABLE_USER_TYPE);
    if (!context.symbolTable.insert(variable))
    {
        context.reportError(name.location, "redefinition", name.text, "%s", "struct");
        context.setErrorFlag();
    }
    return type;
}

void addMember(QislTokenValue& list, const QislTokenValue& declaration, ShaderParseContext& context)
{
    for (QislMemberList* member = list.members; member != nullptr; member = member->next)
    {
        if (std::strcmp(member->name, declaration.memberName) == 0)
        {
            context.reportError(declaration.type.location, "duplicate field name in structure:", "struct", "%s",
                                declaration.memberName);
            context.setErrorFlag();
            return;
        }
    }
    QislMemberList* member = newInArena<QislMemberList>(
        context.arena, QislMemberList{declaration.memberName, declaration.memberSemantic, declaration.type, nullptr});
    if (list.membersTail != nullptr)
        list.membersTail->next = member;
    else
        list.members = member;
    list.membersTail = member;
}

FullType structFieldType(const FullType& type, ShaderParseContext& context)
{
    QsTStructMember field;
    field.type = type.type;
    field.qualifiers = type.qualifiers;
    if (context.checkStructFieldQualifiers(type.location, field))
        context.setErrorFlag();
    FullType result = type;
    result.qualifiers = field.qualifiers;
    return result;
}

void structDeclaration(QislTokenValue& out, const FullType& fieldType, const QislTokenValue& declarator,
                       ShaderParseContext& context)
{
    FullType type = copyFullType(fieldType, context.arena);
    out.memberName = declarator.memberName;
    out.memberSemantic = declarator.memberSemantic;
    if (context.checkNotVoid(fieldType.location, declarator.memberName, fieldType))
        context.setErrorFlag();
    if (declarator.hasBrackets != 0)
    {
        if (context.checkArrayElementType(fieldType.location, type))
            context.setErrorFlag();
        else
            type = arrayOf(type, declarator.arraySize, context);
    }
    out.type = type;
}

void structDeclarator(QislTokenValue& out, const char* name, const char* semantic, bool brackets,
                      const SourceLocation* bracketLocation, AST_Node* size, ShaderParseContext& context)
{
    out.memberName = name;
    out.memberSemantic = semantic;
    out.hasBrackets = brackets ? 1 : 0;
    out.arraySize = 0;
    if (bracketLocation != nullptr)
    {
        uint32_t count = 0;
        if (context.evaluateArraySize(*bracketLocation, typedNode(size), count))
            context.setErrorFlag();
        out.arraySize = count;
    }
}

// --- Statements ----------------------------------------------------------------------------------

AST_Node* sequence(AST_Node* list, const SourceLocation* endLocation, ShaderParseContext& context)
{
    if (list == nullptr)
        return nullptr;
    AST_AggregateNode* node = MarkAggregateOp(list, AstOp::Sequence, SourceLocation{}, context);
    if (endLocation != nullptr)
        node->endLocation = *endLocation;
    return node;
}

AST_Node* ifStatement(AST_Node* condition, AST_Node* thenBranch, AST_Node* elseBranch, const SourceLocation& location,
                      ShaderParseContext& context)
{
    if (context.checkScalarBooleanCondition(location, typedNode(condition)))
        context.setErrorFlag();
    return BuildIfStatement(typedNode(condition), thenBranch, elseBranch, location, context);
}

AST_Node* declaringCondition(const FullType& type, const QislTokenValue& name, AST_Node* initializer,
                             ShaderParseContext& context)
{
    if (context.checkBooleanCondition(name.location, type))
        context.setErrorFlag();
    FullType declared = type;
    AST_TypedNode* value = typedNode(initializer);
    AST_SymbolNode* symbol = nullptr;
    if (value == nullptr || context.declareInitializedVariable(name.location, name.text, declared, value, symbol) ||
        symbol == nullptr)
    {
        context.setErrorFlag();
        return nullptr;
    }
    return BuildDeclaration(symbol, value, name.location, context);
}

AST_Node* forLoop(AST_Node* init, AST_Node* condition, AST_Node* increment, AST_Node* body,
                  const SourceLocation& parenLocation, const SourceLocation& forLocation, ShaderParseContext& context)
{
    AST_AggregateNode* initList = WrapInAggregate(init, parenLocation, context);
    AST_Loop* loop = BuildLoop(AST_Loop::KIND_FOR, typedNode(condition), increment, body, forLocation, context);
    AST_AggregateNode* list = AppendToAggregate(initList, loop, forLocation, AstOp::Null, context);
    return MarkAggregateOp(list, AstOp::Sequence, forLocation, context);
}

AST_Node* loopJump(AstOp op, const SourceLocation& location, ShaderParseContext& context)
{
    if (context.loopDepth < 1)
    {
        context.reportError(location,
                            op == AstOp::Continue ? "continue statement only allowed in loops"
                                                  : "break statement only allowed in loops",
                            "");
        context.setErrorFlag();
    }
    return BuildBranch(op, location, context);
}

AST_Node* returnStatement(AST_Node* value, const SourceLocation& location, ShaderParseContext& context)
{
    const FullType* returnType = context.currentReturnType;
    bool voidFunction = returnType == nullptr || isVoidType(*returnType);
    if (value == nullptr)
    {
        if (!voidFunction)
        {
            context.reportError(location, "non-void function must return a value", "return");
            context.setErrorFlag();
        }
        return BuildBranch(AstOp::Return, location, context);
    }
    AST_TypedNode* returned = typedNode(value);
    if (voidFunction)
    {
        context.reportError(location, "void function cannot return a value", "return");
        context.setErrorFlag();
    }
    else if (returned != nullptr && differentTypes(returned->type, *returnType))
    {
        AstOp op = constructorOpFor(*returnType);
        AST_TypedNode* converted =
            op != AstOp::Null ? constructFromArgument(*returnType, op, returned, location, false, context) : nullptr;
        if (converted == nullptr)
        {
            context.reportError(location, "function return is not matching type:", "return");
            context.setErrorFlag();
        }
        else
        {
            returned = converted;
        }
    }
    context.returnedValue = 1;
    return BuildBranchWithValue(AstOp::Return, returned, location, context);
}

// --- Function definitions ------------------------------------------------------------------------

void beginFunctionBody(QislTokenValue& prototype, ShaderParseContext& context)
{
    QsTFunction* function = prototype.function;
    QsTSymbol* found = context.symbolTable.find(function->getUniqueName());
    if (found != nullptr && found != function)
    {
        bool hasBody = found->isFunction() && static_cast<QsTFunction*>(found)->hasBody();
        if (hasBody && function->redefinable == 0)
        {
            context.reportError(function->declarationLocation, "function already has a body", function->name);
            context.setErrorFlag();
        }
        if (SymbolLevel* level = context.symbolTable.getTopLevel())
            level->remove(function->getUniqueName());
        context.symbolTable.insert(function);
    }
    context.symbolTable.pushLevel(context.arena);
    context.currentReturnType = &function->returnType;
    context.returnedValue = 0;

    AST_Node* parameters = nullptr;
    const SourceLocation& at = function->declarationLocation;
    for (uint32_t i = 0; i < function->getParameterCount(); ++i)
    {
        QsTParameter& record = function->getParameter(i);
        AST_Node* node = nullptr;
        if (record.name != nullptr)
        {
            FullType type = copyFullType(record.type, context.arena);
            if (record.semantic != nullptr)
                type.semantic = record.semantic;
            QsTVariable* variable = newInArena<QsTVariable>(context.arena, record.name, type, context.arena);
            if (!context.symbolTable.insert(variable))
            {
                context.reportError(at, "redefinition", record.name);
                context.setErrorFlag();
            }
            record.name = nullptr;
            // A parameter named twice keeps its place in the list with the variable that was
            // refused, which no scope holds.
            node = makeSymbolNode(*variable, at, context.arena);
        }
        else
        {
            AST_SymbolNode* unnamed = newInArena<AST_SymbolNode>(context.arena, record.type, 0, "", record.semantic);
            unnamed->location = at;
            node = unnamed;
        }
        parameters = parameters == nullptr ? WrapInAggregate(node, at, context)
                                           : AppendToAggregate(parameters, node, at, AstOp::Null, context);
    }
    prototype.node = MarkAggregateOp(parameters, AstOp::Parameters, at, context);
    context.loopDepth = 0;
}

AST_Node* finishFunctionDefinition(const QislTokenValue& prototype, AST_Node* body, ShaderParseContext& context)
{
    QsTFunction* function = prototype.function;
    bool assemblyBody = body != nullptr && body->asSymbol() != nullptr;
    if (!isVoidType(function->returnType) && context.returnedValue == 0 && !assemblyBody)
    {
        context.reportError(function->declarationLocation, "function does not return a value:", "", "%s",
                            function->name);
        context.setErrorFlag();
    }
    context.symbolTable.popLevel();
    AST_AggregateNode* definition =
        AppendToAggregate(prototype.node, body, function->declarationLocation, AstOp::Null, context);
    definition = MarkAggregateOp(definition, AstOp::FunctionDefinition, function->declarationLocation, context);
    definition->name = function->getUniqueName();
    definition->plainName = function->name;
    definition->semantic = function->returnType.semantic;
    definition->type = function->returnType;
    function->setBody(definition);
    if (!context.checkOutParametersAssigned(*function))
        context.setErrorFlag();
    context.currentReturnType = nullptr;
    return definition;
}
}
