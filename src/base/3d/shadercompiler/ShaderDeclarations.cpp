// Declarations of the parse context: variables entering the symbol table with their initializers,
// the qualifier rules of each place a qualifier may be written, and the check that a function
// assigns its "out" parameters.
#include <cstdint>
#include <vector>

#include "base/3d/shader/QislCompiler.h"
#include "base/3d/shader/QsTStruct.h"
#include "base/3d/shader/QsTSymbol.h"
#include "base/3d/shader/QsTType.h"
#include "base/3d/shader/SymbolTable.h"
#include "base/3d/shadercompiler/AstNodes.h"
#include "base/3d/shadercompiler/CheckFunction.h"
#include "base/3d/shadercompiler/FunctionCalls.h"
#include "base/3d/shadercompiler/ShaderParseContext.h"
#include "base/3d/shadercompiler/TreeBuilding.h"

namespace shader_declarations_detail
{
constexpr uint32_t UNIFORM_OR_GLOBAL = QUALIFIER_UNIFORM | QUALIFIER_GLOBAL;
constexpr uint32_t AT_LEAST_PERWAVE = QUALIFIER_UNIFORM | QUALIFIER_GLOBAL | QUALIFIER_PERWAVE;
constexpr uint32_t PARAMETER_QUALIFIERS =
    QUALIFIER_CONST | QUALIFIER_UNIFORM | QUALIFIER_GLOBAL | QUALIFIER_PERWAVE | QUALIFIER_DIRECTION_MASK;
constexpr uint32_t VARIABLE_QUALIFIERS = QUALIFIER_CONST | QUALIFIER_UNIFORM | QUALIFIER_GLOBAL |
                                         QUALIFIER_PERWAVE | QUALIFIER_ATTRIBUTE | QUALIFIER_GROUPSHARED |
                                         QUALIFIER_GLOBALLYCOHERENT | QUALIFIER_AUTOCLEAR;
constexpr uint32_t STRUCT_FIELD_QUALIFIERS = QUALIFIER_NOINTERP | QUALIFIER_NOPERSP | QUALIFIER_CENTROID;
constexpr uint32_t STRUCT_QUALIFIERS = QUALIFIER_ASSIMILATED;
constexpr uint32_t RETURN_QUALIFIERS = QUALIFIER_GLOBAL | QUALIFIER_PERWAVE;
constexpr uint32_t GLOBAL_SCOPE_LEVELS = 3;

// Reports the bits outside allowed with their names as the token, and removes them.
bool removeDisallowed(ShaderParseContext& context, const SourceLocation& location, uint32_t& qualifiers,
                      uint32_t allowed, const char* reason)
{
    uint32_t disallowed = qualifiers & ~allowed;
    if (disallowed == 0)
        return false;
    ArenaScope scope(&context.arena);
    SmallBuffer names = qualifierText(disallowed, true);
    context.reportError(location, reason, names.c_str());
    qualifiers &= allowed;
    return true;
}

// The uniformity class a message names a value by.
const char* valueClass(uint32_t qualifiers)
{
    if ((qualifiers & QUALIFIER_UNIFORM) != 0)
        return "uniform";
    if ((qualifiers & QUALIFIER_GLOBAL) != 0)
        return "global";
    if ((qualifiers & QUALIFIER_PERWAVE) != 0)
        return "perwave";
    if ((qualifiers & QUALIFIER_CONST) != 0)
        return "constant";
    return "regular";
}

bool isIntegerBase(uint32_t base)
{
    return base == QsTType::BASE_INT || base == QsTType::BASE_UINT || base == QsTType::BASE_INT16 ||
           base == QsTType::BASE_UINT16;
}

FullType withSemantic(const FullType& type, const char* semantic, ArenaAllocator& arena)
{
    FullType copy = type;
    if (semantic != nullptr)
        copy.semantic = arenaCopyText(arena, semantic);
    return copy;
}
}

bool ShaderParseContext::isGlobalScope() const
{
    return symbolTable.getLevelCount() == shader_declarations_detail::GLOBAL_SCOPE_LEVELS;
}

bool ShaderParseContext::declareVariable(const SourceLocation& location, const char* name, const char* semantic,
                                         const FullType& type)
{
    using namespace shader_declarations_detail;
    bool reported = false;
    if (checkReservedName(location, name))
    {
        setErrorFlag();
        reported = true;
    }
    QsTVariable* variable = newInArena<QsTVariable>(arena, name, withSemantic(type, semantic, arena), arena);
    // What a variable names after ":" is the constant buffer a global uniform moves into.
    variable->constantBufferName = variable->type.semantic;
    if (!symbolTable.insert(variable))
    {
        reportError(location, "redefinition", name);
        return true;
    }
    if (checkNotVoid(location, name, type))
        return true;
    return reported;
}

bool ShaderParseContext::declareVariableChecked(const SourceLocation& location, const char* name,
                                                const char* semantic, const FullType& type, QsTVariable*& outVariable)
{
    using namespace shader_declarations_detail;
    bool reported = false;
    bool inInnermost = false;
    QsTSymbol* found = symbolTable.find(name, nullptr, &inInnermost);
    if (found != nullptr && inInnermost)
    {
        if (!found->isVariable())
        {
            reportError(location, "variable expected", name);
            return true;
        }
        QsTVariable* existing = static_cast<QsTVariable*>(found);
        outVariable = existing;
        const QsTType* existingType = existing->type.type;
        if (existingType == nullptr || existingType->kind != QsTType::KIND_ARRAY)
        {
            reportError(location, "redeclaring non-array as array", name);
            return true;
        }
        if (existingType->getArraySize() != 0)
        {
            reportError(location, "redeclaration of array with size", name);
            return true;
        }
        const QsTType* newType = type.type;
        const QsTType* newElement =
            newType != nullptr && newType->kind == QsTType::KIND_ARRAY ? newType->element : newType;
        if (newElement != existingType->element)
        {
            reportError(location, "redeclaration of array with a different type", name);
            return true;
        }
        uint32_t size = arraySizeOf(type);
        if (size != 0 && compiler != nullptr)
        {
            existing->type.type = compiler->getArrayType(existingType->element, size);
            existing->type.mangledName = nullptr;
        }
    }
    else
    {
        reported = checkReservedName(location, name);
        QsTVariable* variable = newInArena<QsTVariable>(arena, name, withSemantic(type, semantic, arena), arena);
        variable->constantBufferName = variable->type.semantic;
        if (!symbolTable.insert(variable))
        {
            reportError(location, "INTERNAL ERROR inserting new symbol", name);
            return true;
        }
        outVariable = variable;
    }
    if (checkNotVoid(location, name, type))
        return true;
    return reported;
}

bool ShaderParseContext::declareArrayVariable(const SourceLocation& location, const char* name, const FullType& type,
                                              QsTVariable*& outVariable)
{
    return declareVariableChecked(location, name, nullptr, type, outVariable);
}

bool ShaderParseContext::declareInitializedVariableCore(const SourceLocation& location, const char* name,
                                                        const char* semantic, FullType& type,
                                                        AST_TypedNode*& initializer, AST_SymbolNode*& outSymbol,
                                                        QsTVariable* existing)
{
    using namespace shader_declarations_detail;
    QsTVariable* variable = existing;
    if (variable == nullptr)
    {
        if (checkReservedName(location, name) || checkNotVoid(location, name, type))
            return true;
        variable = newInArena<QsTVariable>(arena, name, withSemantic(type, semantic, arena), arena);
        if (!symbolTable.insert(variable))
        {
            reportError(location, "redefinition", name);
            return true;
        }
    }
    if (initializer == nullptr)
        return true;

    AST_AggregateNode* list = initializer->asAggregate();
    if (list != nullptr && list->op == AstOp::Null)
    {
        const QsTType* variableType = variable->type.type;
        if (variableType != nullptr && variableType->kind == QsTType::KIND_ARRAY && variableType->getArraySize() == 0 &&
            compiler != nullptr)
        {
            variable->type.type = compiler->getArrayType(variableType->element, list->children.size());
            variable->type.mangledName = nullptr;
        }
        AST_TypedNode* constructed = BuildConstructor(list, variable->type, constructorOpFor(variable->type), nullptr,
                                                      list->location, *this);
        if (constructed == nullptr)
            return true;
        initializer = constructed;
        type = variable->type;
    }
    if (AST_TypedNode* converted = ConvertBasicType(AstOp::Assign, variable->type, initializer, *this))
        initializer = converted;

    uint32_t variableQualifiers = variable->type.qualifiers;
    uint32_t valueQualifiers = initializer->type.qualifiers;
    if (((variableQualifiers & QUALIFIER_GLOBAL) != 0 && (valueQualifiers & UNIFORM_OR_GLOBAL) == 0) ||
        ((variableQualifiers & QUALIFIER_PERWAVE) != 0 && (valueQualifiers & AT_LEAST_PERWAVE) == 0))
    {
        reportError(location, "cannot initialize", name, "%s variable from %s value", valueClass(variableQualifiers),
                    valueClass(valueQualifiers));
        return true;
    }

    if ((variableQualifiers & QUALIFIER_CONST) != 0 && initializer->type.type != variable->type.type)
    {
        // Integer literals may stand for the float components they equal.
        const QsTType* variableType = variable->type.type;
        const QsTType* valueType = initializer->type.type;
        bool accepted = variableType != nullptr && valueType != nullptr && variableType->isNumeric() &&
                        valueType->isNumeric() &&
                        (variableType->base == QsTType::BASE_FLOAT || variableType->base == QsTType::BASE_HALF) &&
                        isIntegerBase(valueType->base) &&
                        QsTType::getComponentCount(variableType) == QsTType::getComponentCount(valueType);
        if (!accepted)
        {
            ArenaScope scope(&arena);
            SmallBuffer names = qualifierText(variableQualifiers, true);
            reportError(location, " non-matching types for const initializer", names.c_str());
            variable->type.qualifiers &= ~uint32_t(QUALIFIER_CONST);
            type.qualifiers &= ~uint32_t(QUALIFIER_CONST);
            return true;
        }
    }
    if (initializer->asConstant() != nullptr)
        variable->constantValue = initializer;
    outSymbol = makeSymbolNode(*variable, location, arena);
    return false;
}

bool ShaderParseContext::declareInitializedVariable(const SourceLocation& location, const char* name, FullType& type,
                                                    AST_TypedNode*& initializer, AST_SymbolNode*& outSymbol)
{
    return declareInitializedVariableCore(location, name, nullptr, type, initializer, outSymbol, nullptr);
}

bool ShaderParseContext::checkGlobalQualifiers(const SourceLocation& location, const FullType& type,
                                               uint32_t& qualifiers)
{
    bool reported = false;
    uint32_t globalOnly = qualifiers & (QUALIFIER_UNIFORM | QUALIFIER_GROUPSHARED);
    if (!isGlobalScope() && globalOnly != 0)
    {
        ArenaScope scope(&arena);
        SmallBuffer names = qualifierText(globalOnly, true);
        reportError(location, "qualifier is only allowed at global scope", names.c_str());
        qualifiers &= ~globalOnly;
        reported = true;
    }
    if ((qualifiers & QUALIFIER_ATTRIBUTE) != 0 && type.type != nullptr)
    {
        const QsTType* record = type.type;
        const char* reason = nullptr;
        if (record->kind == QsTType::KIND_ARRAY)
            reason = "cannot declare arrays of this qualifier";
        else if (record->kind == QsTType::KIND_STRUCT)
            reason = "cannot be used with a structure";
        else if (record->isNumeric() && (record->base == QsTType::BASE_INT || record->base == QsTType::BASE_UINT ||
                                         record->base == QsTType::BASE_BOOL))
            reason = "cannot be bool or int/uint";
        if (reason != nullptr)
        {
            reportError(location, reason, "attribute");
            qualifiers &= ~uint32_t(QUALIFIER_ATTRIBUTE);
            reported = true;
        }
    }
    return reported;
}

bool ShaderParseContext::checkParameterQualifiers(const SourceLocation& location, AST_Node*, uint32_t& qualifiers)
{
    using namespace shader_declarations_detail;
    bool reported = removeDisallowed(*this, location, qualifiers, PARAMETER_QUALIFIERS,
                                     "qualifier not allowed on function parameter");
    uint32_t direction = qualifiers & QUALIFIER_DIRECTION_MASK;
    if (direction == 0)
    {
        qualifiers = QUALIFIER_DIRECTION_IN;
        return reported;
    }
    if ((qualifiers & QUALIFIER_UNIFORM) != 0)
        qualifiers = (qualifiers & ~uint32_t(QUALIFIER_UNIFORM)) | QUALIFIER_CONST | QUALIFIER_GLOBAL;
    if ((qualifiers & QUALIFIER_CONST) != 0 &&
        (direction == QUALIFIER_DIRECTION_OUT || direction == QUALIFIER_DIRECTION_INOUT))
    {
        reportError(location, "const qualifier not allowed with ", direction == QUALIFIER_DIRECTION_OUT ? "out" : "inout");
        qualifiers &= ~uint32_t(QUALIFIER_CONST);
        reported = true;
    }
    return reported;
}

bool ShaderParseContext::checkVariableQualifiers(const SourceLocation& location, FullType& type, bool hasInitializer)
{
    using namespace shader_declarations_detail;
    bool reported =
        removeDisallowed(*this, location, type.qualifiers, VARIABLE_QUALIFIERS, "qualifier not allowed on variable");
    if ((type.qualifiers & QUALIFIER_GLOBALLYCOHERENT) != 0 && !isTextureType(type))
    {
        reportError(location, "qualifier not allowed on variable", "globallycoherent");
        type.qualifiers &= ~uint32_t(QUALIFIER_GLOBALLYCOHERENT);
        reported = true;
    }
    if ((type.qualifiers & QUALIFIER_CONST) != 0 && !hasInitializer)
    {
        reportError(location, "variables with qualifier 'const' must be initialized", "");
        type.qualifiers &= ~uint32_t(QUALIFIER_CONST);
        reported = true;
    }
    return reported;
}

bool ShaderParseContext::checkStructFieldQualifiers(const SourceLocation& location, QsTStructMember& field)
{
    return shader_declarations_detail::removeDisallowed(*this, location, field.qualifiers,
                                                        shader_declarations_detail::STRUCT_FIELD_QUALIFIERS,
                                                        "qualifier not allowed on struct field");
}

bool ShaderParseContext::checkStructQualifiers(const SourceLocation& location, uint32_t& qualifiers)
{
    return shader_declarations_detail::removeDisallowed(*this, location, qualifiers,
                                                        shader_declarations_detail::STRUCT_QUALIFIERS,
                                                        "qualifier not allowed on struct field");
}

bool ShaderParseContext::checkReturnQualifiers(const SourceLocation& location, const FullType& returnType,
                                               uint32_t& qualifiers)
{
    using namespace shader_declarations_detail;
    qualifiers &= ~uint32_t(QUALIFIER_CONST);
    bool reported =
        removeDisallowed(*this, location, qualifiers, RETURN_QUALIFIERS, "no qualifiers allowed for function return");
    const QsTType* type = returnType.type;
    if (type != nullptr && (type->kind == QsTType::KIND_TEXTURE || type->kind == QsTType::KIND_SAMPLER))
    {
        // Textures and samplers have no basic type to name, so the token is the type's own name.
        ArenaScope scope(&arena);
        SmallBuffer name = QsTType::getName(type);
        reportError(location, "textures and samplers cannot be return values", name.c_str());
        reported = true;
    }
    return reported;
}

bool ShaderParseContext::checkOutParametersAssigned(QsTFunction& function)
{
    uint32_t count = function.getParameterCount();
    if (function.body == nullptr)
        return true;
    bool anyOut = false;
    for (uint32_t i = 0; i < count; ++i)
        anyOut = anyOut || (function.getParameter(i).type.qualifiers & QUALIFIER_DIRECTION_MASK) == QUALIFIER_DIRECTION_OUT;
    if (!anyOut)
        return true;
    std::vector<uint32_t> assigned((count + 31) / 32, 0xFFFFFFFFu);
    for (uint32_t i = 0; i < count; ++i)
    {
        if ((function.getParameter(i).type.qualifiers & QUALIFIER_DIRECTION_MASK) == QUALIFIER_DIRECTION_OUT)
            assigned[i / 32] &= ~(1u << (i % 32));
    }
    CheckFunction check(symbolTable, arena, function, assigned.data());
    if (!check.run())
        return true;
    bool passed = true;
    for (uint32_t i = 0; i < count; ++i)
    {
        if ((assigned[i / 32] & (1u << (i % 32))) != 0)
            continue;
        const QsTParameter& parameter = function.getParameter(i);
        reportError(parameter.type.location, "out parameter was not assigned", parameter.name != nullptr ? parameter.name : "");
        passed = false;
    }
    return passed;
}
