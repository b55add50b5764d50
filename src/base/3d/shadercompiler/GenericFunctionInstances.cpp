// Instances of generic functions: a function with "AnyType" parameters is copied for the concrete
// type each call binds, its body copied with that type in place of the generic ones. Instances
// live in the symbol table's instance level under the mangled name followed by "tr_".
#include <cstring>

#include "base/3d/shader/QislCompiler.h"
#include "base/3d/shader/QsTSymbol.h"
#include "base/3d/shader/QsTType.h"
#include "base/3d/shader/SymbolLevel.h"
#include "base/3d/shader/SymbolTable.h"
#include "base/3d/shadercompiler/AstNodes.h"
#include "base/3d/shadercompiler/ShaderParseContext.h"

namespace generic_function_instances_detail
{
FullType substituted(const FullType& type, QislCompiler* store, ArenaAllocator& arena, const QsTType* boundType)
{
    FullType copy = type;
    copy.compiler = store;
    if (store != nullptr)
        copy.type = store->specialize(type.type, boundType);
    copy.semantic = arenaCopyText(arena, type.semantic);
    copy.mangledName = nullptr;
    return copy;
}

bool isGenericFunction(const QsTFunction& function)
{
    for (uint32_t i = 0; i < function.getParameterCount(); ++i)
    {
        if (QsTType::isGeneric(function.getParameter(i).type.type))
            return true;
    }
    return false;
}

// "tr_" after the mangled name marks an instance.
void appendInstanceMark(QsTFunction& instance, ArenaAllocator& arena)
{
    size_t length = std::strlen(instance.uniqueName);
    char* name = static_cast<char*>(arena.allocate(length + 4));
    std::memcpy(name, instance.uniqueName, length);
    std::memcpy(name + length, "tr_", 4);
    instance.uniqueName = name;
}
}

QsTFunction* ShaderParseContext::instantiateGenericFunction(QsTFunction& generic, const QsTType* boundType)
{
    using namespace generic_function_instances_detail;
    FullType returnType = substituted(generic.returnType, compiler, arena, boundType);
    QsTFunction* instance = newInArena<QsTFunction>(arena, generic.name, returnType, generic.intrinsic, arena);
    instance->declarationLocation = generic.definitionLocation;
    instance->definitionLocation = generic.definitionLocation;
    instance->parserFlag = generic.parserFlag;
    for (uint32_t i = 0; i < generic.getParameterCount(); ++i)
    {
        const QsTParameter& parameter = generic.getParameter(i);
        QsTParameter copy;
        copy.name = arenaCopyText(arena, parameter.name);
        copy.semantic = arenaCopyText(arena, parameter.semantic);
        copy.type = substituted(parameter.type, compiler, arena, boundType);
        instance->appendParameter(copy);
    }

    QsTSymbol* existing = symbolTable.find(instance->uniqueName);
    if (existing != nullptr && existing->isFunction())
        return static_cast<QsTFunction*>(existing);
    appendInstanceMark(*instance, arena);
    SymbolLevel* instances = symbolTable.getInstanceLevel();
    if (instances == nullptr)
        return nullptr;
    if (QsTSymbol* earlier = instances->find(instance->uniqueName))
        return earlier->isFunction() ? static_cast<QsTFunction*>(earlier) : nullptr;

    instance->instantiationType = boundType;
    // The instance is entered before its body is copied, so a body that calls its own function
    // finds this instance instead of making instances without end.
    instances->insert(instance);
    AST_AggregateNode* definition = generic.body != nullptr ? generic.body->asAggregate() : nullptr;
    if (definition == nullptr)
        return instance;
    AST_AggregateNode* body = static_cast<AST_AggregateNode*>(definition->clone(arena));
    AST_AggregateNode* parameters = body->children.size() > 0 && body->children[0] != nullptr
                                        ? body->children[0]->asAggregate()
                                        : nullptr;
    for (uint32_t i = 0; parameters != nullptr && i < parameters->children.size(); ++i)
    {
        AST_SymbolNode* symbol = parameters->children[i] != nullptr ? parameters->children[i]->asSymbol() : nullptr;
        if (symbol != nullptr && i < instance->getParameterCount())
            symbol->type = instance->getParameter(i).type;
    }
    // A body written as an assembly text is a symbol node and has nothing to substitute.
    if (body->children.size() > 1 && definition->children[1] != nullptr && definition->children[1]->asSymbol() == nullptr)
        body->children[1] = definition->children[1]->cloneWithAnyType(arena, *this, boundType);
    instance->body = body;
    return instance;
}

const char* ShaderParseContext::instantiatedFunctionName(const char* mangledName, const QsTType* boundType)
{
    QsTSymbol* symbol = symbolTable.find(mangledName);
    if (symbol == nullptr || !symbol->isFunction() ||
        !generic_function_instances_detail::isGenericFunction(*static_cast<QsTFunction*>(symbol)))
        return arenaCopyText(arena, mangledName);
    QsTFunction* instance = instantiateGenericFunction(*static_cast<QsTFunction*>(symbol), boundType);
    return arenaCopyText(arena, instance != nullptr ? instance->uniqueName : mangledName);
}
