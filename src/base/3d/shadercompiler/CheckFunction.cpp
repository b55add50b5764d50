#include "base/3d/shadercompiler/CheckFunction.h"

#include "base/3d/shader/ArenaAllocator.h"
#include "base/3d/shader/QsTSymbol.h"
#include "base/3d/shader/QsTType.h"
#include "base/3d/shader/SymbolLevel.h"
#include "base/3d/shader/SymbolTable.h"

namespace check_function_detail
{
// The direction field of a parameter: 0 and 1 in, 2 out, 3 inout.
uint32_t directionOf(const QsTFunction* callee, uint32_t index)
{
    if (callee == nullptr || index >= callee->getParameterCount())
        return 1;
    return (callee->getParameter(index).type.qualifiers & QUALIFIER_DIRECTION_MASK) >> 13;
}
}

CheckFunction::CheckFunction(SymbolTable& table, ArenaAllocator& nodeArena, QsTFunction& checkedFunction,
                             uint32_t* bits)
    : symbolTable(table)
    , arena(nodeArena)
    , function(checkedFunction)
    , assignedBits(bits)
{
    preVisit = 1;
    postVisit = 0;
    useFilter = 1;
}

bool CheckFunction::run()
{
    AST_AggregateNode* definition = function.body != nullptr ? function.body->asAggregate() : nullptr;
    if (definition == nullptr)
        return false;
    uint32_t childCount = definition->children.size();
    if (childCount == 2 && definition->children[1] != nullptr && definition->children[1]->asSymbol() != nullptr)
        return false;

    symbolTable.pushLevel(arena);
    AST_AggregateNode* parameters =
        childCount > 0 && definition->children[0] != nullptr ? definition->children[0]->asAggregate() : nullptr;
    for (uint32_t i = 0; parameters != nullptr && i < parameters->children.size(); ++i)
    {
        AST_SymbolNode* symbol = parameters->children[i] != nullptr ? parameters->children[i]->asSymbol() : nullptr;
        if (symbol == nullptr)
        {
            parameterVariables.push_back(nullptr);
            continue;
        }
        QsTVariable* variable = newInArena<QsTVariable>(arena, symbol->name, symbol->type, arena);
        symbolTable.insert(variable);
        parameterVariables.push_back(variable);
        if (i < function.getParameterCount() && function.getParameter(i).name == nullptr)
            function.getParameter(i).name = arenaCopyText(arena, symbol->name);
    }
    collecting = 0;
    expressionDepth = 0;
    returnSeen = 0;
    writtenSymbols.clear();
    if (childCount == 2 && definition->children[1] != nullptr)
        definition->children[1]->traverse(*this);
    symbolTable.popLevel();
    return true;
}

void CheckFunction::traverseWith(AST_Node* node, bool collect)
{
    if (node == nullptr)
        return;
    uint8_t saved = collecting;
    collecting = collect ? 1 : 0;
    node->traverse(*this);
    collecting = saved;
}

void CheckFunction::writeContext(AST_Node* node, bool collect, bool mark)
{
    size_t from = writtenSymbols.size();
    traverseWith(node, collect);
    if (mark)
        markAssigned(from);
    writtenSymbols.resize(from);
}

void CheckFunction::markAssigned(size_t from)
{
    if (returnSeen != 0)
        return;
    for (size_t s = from; s < writtenSymbols.size(); ++s)
    {
        for (size_t i = 0; i < parameterVariables.size(); ++i)
        {
            if (parameterVariables[i] != nullptr && parameterVariables[i] == writtenSymbols[s])
                assignedBits[i / 32] |= 1u << (i % 32);
        }
    }
}

bool CheckFunction::filterNode(AST_Node*)
{
    return true;
}

void CheckFunction::visitDeclaration(const FullType& type, AST_SymbolNode* symbol, AST_TypedNode* initializer)
{
    if (symbol == nullptr)
        return;
    QsTVariable* variable = newInArena<QsTVariable>(arena, symbol->name, type, arena);
    symbolTable.insert(variable);
    if (initializer != nullptr)
        visitBinary(AstOp::Assign, type, symbol, initializer);
}

void CheckFunction::visitSymbol(AST_SymbolNode* symbol)
{
    QsTSymbol* found = symbolTable.find(symbol->name);
    if (found != nullptr && found->isVariable() && collecting != 0)
        writtenSymbols.push_back(found);
}

void CheckFunction::visitConstant(AstVector<ConstantValue>&)
{
}

void CheckFunction::visitSwizzle(AST_TypedNode* base, const int32_t*, uint32_t)
{
    ++expressionDepth;
    traverseWith(base, collecting != 0);
    --expressionDepth;
}

void CheckFunction::visitMemberSelect(AST_TypedNode* base, int32_t)
{
    ++expressionDepth;
    traverseWith(base, collecting != 0);
    --expressionDepth;
}

void CheckFunction::visitConstantIndex(AST_TypedNode* base, int32_t)
{
    ++expressionDepth;
    traverseWith(base, collecting != 0);
    --expressionDepth;
}

void CheckFunction::visitIndex(AST_TypedNode* base, AST_TypedNode* index)
{
    traverseWith(index, false);
    ++expressionDepth;
    traverseWith(base, collecting != 0);
    --expressionDepth;
}

void CheckFunction::visitBinary(AstOp op, const FullType&, AST_TypedNode* left, AST_TypedNode* right)
{
    ++expressionDepth;
    if (isAssignmentOp(op))
    {
        size_t from = writtenSymbols.size();
        traverseWith(left, true);
        traverseWith(right, false);
        // A compound assignment reads its target first, so it does not assign it.
        if (op == AstOp::Assign)
            markAssigned(from);
        writtenSymbols.resize(from);
    }
    else
    {
        traverseWith(left, false);
        if (op != AstOp::MatrixSwizzle)
            traverseWith(right, false);
    }
    --expressionDepth;
}

void CheckFunction::visitUnary(AstOp op, const FullType&, AST_TypedNode* operand)
{
    ++expressionDepth;
    bool collect = false;
    if (op == AstOp::PreIncrement || op == AstOp::PreDecrement || op == AstOp::AddressOf)
        collect = true;
    else if (op == AstOp::Dereference)
        collect = collecting != 0;
    writeContext(operand, collect, false);
    --expressionDepth;
}

void CheckFunction::visitPostfix(AstOp op, AST_TypedNode* operand)
{
    ++expressionDepth;
    if (op == AstOp::PostIncrement || op == AstOp::PostDecrement)
        writeContext(operand, true, false);
    --expressionDepth;
}

void CheckFunction::visitIfStatement(AST_TypedNode* condition, AST_Node* trueBranch, AST_Node* falseBranch)
{
    for (AST_Node* branch : {trueBranch, falseBranch})
    {
        AST_AggregateNode* aggregate = branch != nullptr ? branch->asAggregate() : nullptr;
        if (aggregate != nullptr && aggregate->op == AstOp::Sequence)
            aggregate->op = AstOp::Scope;
    }
    ++expressionDepth;
    traverseWith(condition, false);
    --expressionDepth;
    traverseWith(trueBranch, false);
    traverseWith(falseBranch, false);
}

void CheckFunction::visitConditional(AST_TypedNode* condition, AST_Node* trueBranch, AST_Node* falseBranch)
{
    ++expressionDepth;
    traverseWith(condition, false);
    traverseWith(trueBranch, false);
    traverseWith(falseBranch, false);
    --expressionDepth;
}

void CheckFunction::visitSequence(AstVector<AST_Node*>& children, bool isScope)
{
    if (expressionDepth != 0)
    {
        ++expressionDepth;
        for (AST_Node* child : children)
            traverseWith(child, collecting != 0);
        --expressionDepth;
        return;
    }
    // A list of declarations alone declares into the enclosing scope.
    bool onlyDeclarations = true;
    for (AST_Node* child : children)
        onlyDeclarations = onlyDeclarations && child != nullptr && child->asDeclaration() != nullptr;
    bool pushed = isScope || !onlyDeclarations;
    if (pushed)
        symbolTable.pushLevel(arena);
    for (AST_Node* child : children)
        traverseWith(child, false);
    if (pushed)
        symbolTable.popLevel();
}

void CheckFunction::visitConstruct(AstOp, AST_Node* argument)
{
    ++expressionDepth;
    traverseWith(argument, false);
    --expressionDepth;
}

void CheckFunction::visitArguments(const QsTFunction* callee, AstVector<AST_Node*>& children)
{
    for (uint32_t i = 0; i < children.size(); ++i)
    {
        uint32_t direction = check_function_detail::directionOf(callee, i);
        writeContext(children[i], direction == 2 || direction == 3, direction == 2);
    }
}

void CheckFunction::visitAggregate(AstOp op, AstVector<AST_Node*>& children)
{
    ++expressionDepth;
    if (op >= AstOp::ConstructInt && op <= AstOp::ConstructPointer)
    {
        for (AST_Node* child : children)
            traverseWith(child, false);
    }
    else
    {
        // Built-in operations are declared in the outermost scope under their display names.
        const QsTFunction* builtin = nullptr;
        if (symbolTable.getLevelCount() > 0)
            builtin = symbolTable.getLevel(0)->findFunction(astOpName(op));
        visitArguments(builtin, children);
    }
    --expressionDepth;
}

void CheckFunction::visitFunctionCall(const char*, const char* name, AstVector<AST_Node*>& children)
{
    const QsTFunction* callee = nullptr;
    QsTSymbol* found = name != nullptr ? symbolTable.find(name) : nullptr;
    if (found == nullptr && name != nullptr && symbolTable.getInstanceLevel() != nullptr)
        found = symbolTable.getInstanceLevel()->find(name);
    if (found != nullptr && found->isFunction())
        callee = static_cast<const QsTFunction*>(found);
    ++expressionDepth;
    visitArguments(callee, children);
    --expressionDepth;
}

void CheckFunction::visitForLoop(AST_TypedNode* condition, AST_Node* increment, AST_Node* body)
{
    traverseWith(increment, false);
    ++expressionDepth;
    traverseWith(condition, false);
    --expressionDepth;
    traverseWith(body, false);
}

void CheckFunction::visitWhileLoop(AST_TypedNode* condition, AST_Node* body)
{
    visitForLoop(condition, nullptr, body);
}

void CheckFunction::visitDoWhileLoop(AST_Node* body, AST_TypedNode* condition)
{
    ++expressionDepth;
    traverseWith(condition, false);
    --expressionDepth;
    traverseWith(body, false);
}

void CheckFunction::visitBranch(AstOp op, AST_TypedNode* value)
{
    if (op != AstOp::Return)
        return;
    ++expressionDepth;
    traverseWith(value, false);
    --expressionDepth;
    returnSeen = 1;
}
