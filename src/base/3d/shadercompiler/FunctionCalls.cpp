#include "base/3d/shadercompiler/FunctionCalls.h"

#include <cstdint>
#include <cstring>

#include "base/3d/shader/ConversionCost.h"
#include "base/3d/shader/QislCompiler.h"
#include "base/3d/shader/QsTStruct.h"
#include "base/3d/shader/QsTSymbol.h"
#include "base/3d/shader/QsTType.h"
#include "base/3d/shader/SymbolLevel.h"
#include "base/3d/shader/SymbolTable.h"
#include "base/3d/shadercompiler/AstNodes.h"
#include "base/3d/shadercompiler/ShaderParseContext.h"
#include "base/3d/shadercompiler/TreeBuilding.h"

namespace function_calls_detail
{
constexpr uint32_t UNIFORM_OR_GLOBAL = QUALIFIER_UNIFORM | QUALIFIER_GLOBAL;
constexpr uint32_t AT_LEAST_PERWAVE = QUALIFIER_UNIFORM | QUALIFIER_GLOBAL | QUALIFIER_PERWAVE;
constexpr const char* CONSTRUCTOR_TOKEN = "constructor";

bool uniformEnough(uint32_t argument, uint32_t parameter)
{
    if ((parameter & QUALIFIER_GLOBAL) != 0 && (argument & UNIFORM_OR_GLOBAL) == 0)
        return false;
    if ((parameter & QUALIFIER_PERWAVE) != 0 && (argument & AT_LEAST_PERWAVE) == 0)
        return false;
    return true;
}

bool sameText(const char* a, const char* b)
{
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

// The arguments of a call as a list: the children of an op-0 aggregate, or the one node.
struct ArgumentList
{
    AST_Node* const* items = nullptr;
    uint32_t count = 0;
    AST_Node* single = nullptr;
};

ArgumentList argumentsOf(AST_Node* arguments)
{
    ArgumentList list;
    if (arguments == nullptr)
        return list;
    AST_AggregateNode* aggregate = arguments->asAggregate();
    if (aggregate != nullptr && aggregate->op == AstOp::Null)
    {
        list.items = aggregate->children.data();
        list.count = aggregate->children.size();
        return list;
    }
    list.single = arguments;
    list.items = &list.single;
    list.count = 1;
    return list;
}

AST_TypedNode* typedArgument(AST_Node* node)
{
    AST_TypedNode* typed = node != nullptr ? node->asTyped() : nullptr;
    return typed != nullptr && typed->type.type != nullptr ? typed : nullptr;
}

FullType memberFullType(const FullType& structType, uint32_t index)
{
    FullType member;
    member.compiler = structType.compiler;
    const QsTStruct* definition = structType.type != nullptr ? structType.type->structDef : nullptr;
    if (definition != nullptr && index < definition->getMemberCount())
    {
        member.type = definition->members[index].type;
        member.qualifiers = definition->members[index].qualifiers;
        member.semantic = definition->members[index].semantic;
    }
    return member;
}

uint32_t structMemberCount(const QsTType* type)
{
    return type != nullptr && type->kind == QsTType::KIND_STRUCT && type->structDef != nullptr
               ? type->structDef->getMemberCount()
               : 0;
}

// The scalar constructor a constructor op converts its argument's basic type with.
AstOp scalarConstructorOf(AstOp op)
{
    int32_t index = astOpIndex(op);
    if (index >= 88 && index <= 91)
        return AstOp::ConstructInt;
    if (index >= 92 && index <= 95)
        return AstOp::ConstructUint;
    if (index >= 96 && index <= 99)
        return AstOp::ConstructInt16;
    if (index >= 100 && index <= 103)
        return AstOp::ConstructUint16;
    if (index >= 104 && index <= 107)
        return AstOp::ConstructBool;
    if ((index >= 112 && index <= 115) || (index >= 125 && index <= 133))
        return AstOp::ConstructHalf;
    if (index >= 134 && index <= 136)
        return op;
    return AstOp::ConstructFloat;
}

void reportCandidates(const SourceLocation& location, const QsTFunction& call, const OverloadCandidate* candidates,
                      uint32_t count, ShaderParseContext& context)
{
    ArenaScope scope(&context.arena);
    SmallBuffer callText = call.getSignatureText();
    context.reportError(location, "", call.name, "call : %s", callText.c_str());
    for (uint32_t i = 0; i < count; ++i)
    {
        SmallBuffer text = candidates[i].function->getSignatureText();
        if (candidates[i].binding != nullptr)
        {
            SmallBuffer bound = QsTType::getName(candidates[i].binding);
            context.reportError(location, "", call.name, " - candidate : %s with AnyType = %s", text.c_str(),
                                bound.c_str());
        }
        else
        {
            context.reportError(location, "", call.name, " - candidate : %s", text.c_str());
        }
    }
}
}

QsTFunction* resolveFunctionCall(const SourceLocation& location, const QsTFunction& call, bool& inOutermost,
                                 const QsTType*& binding, ShaderParseContext& context)
{
    using namespace function_calls_detail;
    binding = nullptr;
    SymbolTable& table = context.symbolTable;
    const char* mangled = arenaCopyText(context.arena, call.uniqueName);
    bool outermost = false;
    if (QsTSymbol* symbol = table.find(mangled, &outermost))
    {
        if (!symbol->isFunction())
        {
            context.reportError(location, "function name expected", call.name);
            return nullptr;
        }
        inOutermost = outermost;
        return static_cast<QsTFunction*>(symbol);
    }

    OverloadCandidateList candidates;
    inOutermost = true;
    for (uint32_t level = table.getLevelCount(); level-- > 0;)
    {
        table.getLevel(level)->findOverloads(call, candidates);
        if (!candidates.empty())
        {
            inOutermost = level == 0;
            break;
        }
    }
    if (candidates.size() == 1)
    {
        binding = candidates[0].binding;
        if (binding == nullptr)
            return candidates[0].function;
        return context.instantiateGenericFunction(*candidates[0].function, binding);
    }
    if (candidates.size() > 1)
    {
        context.reportError(location, "cannot resolve function call unambiguously", call.name);
        reportCandidates(location, call, candidates.data(), candidates.size(), context);
        return nullptr;
    }

    // No overload fits: every function of the name, innermost scope first, is listed.
    uint32_t nameHash = hashSymbolName(call.name);
    for (uint32_t level = table.getLevelCount(); level-- > 0;)
    {
        const SymbolLevel* scope = table.getLevel(level);
        for (uint32_t i = 0; i < scope->size(); ++i)
        {
            const SymbolEntry& entry = scope->getEntry(i);
            if (entry.nameHash == nameHash && entry.symbol->isFunction() && sameText(entry.symbol->name, call.name))
                candidates.pushBack({static_cast<QsTFunction*>(entry.symbol), nullptr});
        }
    }
    if (candidates.empty())
    {
        context.reportError(location, "function not declared", call.name);
        return nullptr;
    }
    context.reportError(location, "no matching overloaded function found", call.name);
    reportCandidates(location, call, candidates.data(), candidates.size(), context);
    return nullptr;
}

bool sameTemplateType(const FullType& argument, const FullType& parameter)
{
    const QsTType* a = argument.type;
    const QsTType* p = parameter.type;
    if (a == p)
        return true;
    if (a == nullptr || p == nullptr || a->kind != p->kind)
        return false;
    if (a->kind == QsTType::KIND_TEXTURE)
        return a->getDimension() == p->getDimension() && a->element == p->element &&
               QsTType::isAssignableResource(p, a);
    if (a->kind == QsTType::KIND_ARRAY)
        return a->element == p->element && (p->getArraySize() == 0 || p->getArraySize() == a->getArraySize());
    return false;
}

AST_TypedNode* convertArgument(AST_TypedNode* argument, const FullType& parameter, const SourceLocation& location,
                               ShaderParseContext& context)
{
    using namespace function_calls_detail;
    (void)location;
    if (argument == nullptr || argument->type.type == nullptr)
        return nullptr;
    const QsTType* binding = nullptr;
    if (conversionCost(parameter.type, argument->type.type, argument->asConstant() != nullptr, binding) < 0)
        return nullptr;
    if (!uniformEnough(argument->type.qualifiers, parameter.qualifiers))
        return nullptr;
    return constructFromArgument(parameter, constructorOpFor(parameter), argument, argument->location, false, context);
}

namespace function_calls_detail
{
// An argument of the parameter's own type goes as it is (resources among them, which have no
// constructor); any other is converted. Either way a global or perwave parameter takes only a
// value at least as uniform.
AST_TypedNode* passArgument(AST_TypedNode* argument, const FullType& parameter, const SourceLocation& location,
                            ShaderParseContext& context)
{
    if (argument == nullptr)
        return nullptr;
    if (!sameTemplateType(argument->type, parameter))
        return convertArgument(argument, parameter, location, context);
    return uniformEnough(argument->type.qualifiers, parameter.qualifiers) ? argument : nullptr;
}
}

AST_Node* promoteCallArguments(AST_Node* arguments, const QsTFunction& callee, int32_t& failingIndex,
                               const SourceLocation& location, ShaderParseContext& context)
{
    using namespace function_calls_detail;
    failingIndex = 0;
    if (arguments == nullptr)
        return nullptr;
    AST_AggregateNode* list = arguments->asAggregate();
    if (list == nullptr || list->op != AstOp::Null)
    {
        AST_TypedNode* argument = typedArgument(arguments);
        if (argument == nullptr || callee.getParameterCount() < 1)
            return nullptr;
        return passArgument(argument, callee.getParameter(0).type, location, context);
    }
    AST_AggregateNode* converted = newInArena<AST_AggregateNode>(context.arena, AstOp::Null, context.arena);
    for (uint32_t i = 0; i < list->children.size(); ++i)
    {
        AST_TypedNode* argument = typedArgument(list->children[i]);
        AST_TypedNode* result = nullptr;
        if (i < callee.getParameterCount())
            result = passArgument(argument, callee.getParameter(i).type, location, context);
        if (result == nullptr)
        {
            failingIndex = int32_t(i);
            return nullptr;
        }
        converted->children.pushBack(result);
    }
    if (location.line != 0)
        converted->location = location;
    return converted;
}

bool checkConstructorArguments(const SourceLocation& location, AST_Node* arguments, const QsTFunction& prototype,
                               AstOp op, FullType& outType, ShaderParseContext& context)
{
    using namespace function_calls_detail;
    auto refuse = [&](const char* reason) {
        context.reportError(location, reason, CONSTRUCTOR_TOKEN);
        return true;
    };
    // An empty list is present (the call was written with parentheses) but gives no data.
    ArgumentList list = argumentsOf(arguments);
    if (arguments == nullptr || arguments->asTyped() == nullptr)
        return refuse("constructor argument does not have a type");
    bool allGlobal = true;
    bool allPerwave = true;
    for (uint32_t i = 0; i < list.count; ++i)
    {
        AST_TypedNode* argument = typedArgument(list.items[i]);
        if (argument == nullptr)
            return refuse("constructor argument does not have a type");
        allGlobal = allGlobal && (argument->type.qualifiers & UNIFORM_OR_GLOBAL) != 0;
        allPerwave = allPerwave && (argument->type.qualifiers & AT_LEAST_PERWAVE) != 0;
    }
    outType = prototype.returnType;
    outType.qualifiers &= ~uint32_t(QUALIFIER_GLOBAL | QUALIFIER_PERWAVE);
    if (allGlobal)
        outType.qualifiers |= QUALIFIER_GLOBAL;
    if (allPerwave)
        outType.qualifiers |= QUALIFIER_PERWAVE;

    const QsTType* target = outType.type;
    if (op == AstOp::ConstructPointer)
        return false;
    if (op == AstOp::ConstructArray)
    {
        if (target == nullptr || target->kind != QsTType::KIND_ARRAY || list.count != target->getArraySize())
            return refuse("array constructor needs one argument per array element");
        return false;
    }
    if (op == AstOp::ConstructStruct)
    {
        if (list.count == 1)
            return refuse("Cannot convert to struct type");
        if (list.count != structMemberCount(target))
            return refuse("Number of constructor parameters does not match the number of structure fields");
        return false;
    }
    if (target == nullptr || !target->isNumeric())
        return false;

    if (list.count == 0)
        return refuse("not enough data provided for construction");
    const QsTType* first = typedArgument(list.items[0])->type.type;
    if (list.count == 1 && first->kind == QsTType::KIND_SCALAR)
    {
        if (target->kind == QsTType::KIND_MATRIX)
            return refuse("constructing a matrix from a scalar is not permitted due to ambiguity");
        return false;
    }
    if (target->kind == QsTType::KIND_SCALAR)
        return refuse("too many inputs");

    if (target->kind == QsTType::KIND_VECTOR)
    {
        uint32_t size = target->getVectorSize();
        if (list.count == 1 && first->kind == QsTType::KIND_VECTOR && first->getVectorSize() >= size)
        {
            if (first->getVectorSize() == size)
                return false;
            return refuse("constructing a vector from a larger vector is not permitted; use .xyz syntax instead");
        }
        uint32_t sum = 0;
        for (uint32_t i = 0; i < list.count; ++i)
        {
            const QsTType* type = typedArgument(list.items[i])->type.type;
            if (sum >= size)
                return refuse("too many inputs");
            if (type->kind == QsTType::KIND_SCALAR)
                sum += 1;
            else if (type->kind == QsTType::KIND_VECTOR)
                sum += type->getVectorSize();
            else
                return refuse("constructing from a non-numeric or matrix input");
            if (sum > size)
                return refuse("too many inputs");
        }
        if (sum < size)
            return refuse("not enough data provided for construction");
        return false;
    }

    // Matrix: rows of rowLength entries.
    uint32_t rows = target->getRows();
    uint32_t rowLength = target->getColumns();
    if (first->kind == QsTType::KIND_SCALAR)
    {
        if (list.count != rows * rowLength)
        {
            context.reportError(location, "incorrect number of parameters provided for construction",
                                CONSTRUCTOR_TOKEN, "require %u scalars", rows * rowLength);
            return true;
        }
        for (uint32_t i = 0; i < list.count; ++i)
        {
            if (typedArgument(list.items[i])->type.type->kind != QsTType::KIND_SCALAR)
                return refuse("all parameters must be scalars if the first is a scalar");
        }
        return false;
    }
    if (list.count == 1 && first->kind == QsTType::KIND_MATRIX && first->getRows() >= rows &&
        first->getColumns() >= rowLength)
        return false;
    uint32_t sum = 0;
    for (uint32_t i = 0; i < list.count; ++i)
    {
        const QsTType* type = typedArgument(list.items[i])->type.type;
        if (type->kind != QsTType::KIND_VECTOR && type->kind != QsTType::KIND_MATRIX)
            return refuse("constructing from a non-numeric or scalar input");
        uint32_t length = type->kind == QsTType::KIND_VECTOR ? type->getVectorSize() : type->getColumns();
        if (length != rowLength)
        {
            context.reportError(location, "wrong vector type provided for construction", CONSTRUCTOR_TOKEN,
                                "require vector with %u elements or matrix with %u columns", rowLength, rowLength);
            return true;
        }
        if (sum >= rows)
            return refuse("too many inputs");
        sum += type->kind == QsTType::KIND_VECTOR ? 1 : type->getRows();
        if (sum > rows)
            return refuse("too many inputs");
    }
    if (sum < rows)
        return refuse("not enough data provided for construction");
    return false;
}

AST_TypedNode* constructFromArgument(const FullType& target, AstOp op, AST_TypedNode* argument,
                                     const SourceLocation& location, bool piece, ShaderParseContext& context)
{
    using namespace function_calls_detail;
    if (argument == nullptr || argument->type.type == nullptr)
        return nullptr;
    if (argument->type.type == target.type)
        return argument;
    if (op < AstOp::ConstructInt || op > AstOp::ConstructPointer)
    {
        context.reportError(location, "unsupported construction", CONSTRUCTOR_TOKEN);
        context.setErrorFlag();
        return nullptr;
    }
    AST_TypedNode* converted = AddUnaryMath(scalarConstructorOf(op), argument, location, context);
    if (converted == nullptr)
    {
        context.reportError(location, "can't convert", CONSTRUCTOR_TOKEN);
        return nullptr;
    }
    const QsTType* convertedType = converted->type.type;
    const QsTType* targetType = target.type;
    if (convertedType != nullptr && targetType != nullptr && convertedType->kind == QsTType::KIND_VECTOR &&
        targetType->kind == QsTType::KIND_VECTOR && convertedType->getVectorSize() < targetType->getVectorSize())
        return piece ? converted : nullptr;
    if (!piece && convertedType != targetType)
    {
        op = constructorOpFor(target);
        if (convertedType != nullptr && targetType != nullptr && convertedType->kind == QsTType::KIND_MATRIX &&
            targetType->kind == QsTType::KIND_MATRIX &&
            (convertedType->getRows() < targetType->getRows() || convertedType->getColumns() < targetType->getColumns()))
            return nullptr;
        AST_AggregateNode* constructor = MarkAggregateOp(converted, op, location, context);
        constructor->type = target;
        return constructor;
    }
    return converted;
}

AST_TypedNode* constructStructMember(AST_TypedNode* argument, const FullType& member, int32_t number,
                                     const SourceLocation& location, bool piece, ShaderParseContext& context)
{
    if (argument == nullptr || argument->type.type == nullptr)
        return nullptr;
    if (argument->type.type == member.type)
        return piece ? argument : MarkAggregateOp(argument, AstOp::ConstructStruct, location, context);
    AST_TypedNode* converted = nullptr;
    uint32_t memberBase = basicTypeOf(member);
    if (AST_ConstantNode* constant = argument->asConstant())
    {
        if (memberBase != BASIC_TYPE_NONE)
            converted = FoldConstantConversion(memberBase, constant, context);
    }
    else
    {
        converted = ConvertBasicType(AstOp::Assign, member, argument, context);
    }
    if (converted == nullptr)
    {
        context.reportError(location, "", function_calls_detail::CONSTRUCTOR_TOKEN,
                            "cannot convert parameter %d from '%s' to '%s'", number, fullTypeBasicName(argument->type),
                            fullTypeBasicName(member));
        context.setErrorFlag();
        return nullptr;
    }
    return converted;
}

AST_TypedNode* BuildConstructor(AST_Node* arguments, const FullType& target, AstOp op, const QsTFunction* prototype,
                                const SourceLocation& location, ShaderParseContext& context)
{
    using namespace function_calls_detail;
    (void)prototype;
    if (arguments == nullptr || target.type == nullptr)
        return nullptr;
    const QsTType* type = target.type;
    AST_AggregateNode* list = arguments->asAggregate();
    if (list != nullptr && list->op == AstOp::Null)
    {
        uint32_t count = list->children.size();
        if (type->kind == QsTType::KIND_ARRAY)
        {
            uint32_t expected = type->getArraySize();
            if (count != expected)
            {
                context.reportError(location, "", CONSTRUCTOR_TOKEN,
                                    count < expected ? "too few arguments to array constructor, expected %u got %u"
                                                     : "too many arguments to array constructor, expected %u got %u",
                                    expected, count);
                context.setErrorFlag();
                return nullptr;
            }
            list->op = AstOp::ConstructArray;
            list->type = target;
            return list;
        }
        for (uint32_t i = 0; i < count; ++i)
        {
            AST_TypedNode* argument = typedArgument(list->children[i]);
            AST_TypedNode* converted =
                type->kind == QsTType::KIND_STRUCT
                    ? constructStructMember(argument, memberFullType(target, i), int32_t(i) + 1, location, true, context)
                    : constructFromArgument(target, op, argument, location, true, context);
            if (converted != nullptr)
                list->children[i] = converted;
        }
        AST_AggregateNode* constructor = MarkAggregateOp(list, op, location, context);
        constructor->type = target;
        return constructor;
    }
    AST_TypedNode* argument = typedArgument(arguments);
    if (type->kind == QsTType::KIND_STRUCT)
        return constructStructMember(argument, memberFullType(target, 0), 1, location, false, context);
    return constructFromArgument(target, op, argument, location, type->kind == QsTType::KIND_ARRAY, context);
}
