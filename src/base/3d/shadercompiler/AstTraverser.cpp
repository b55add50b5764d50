#include "base/3d/shadercompiler/AstTraverser.h"

#include "base/misc/SmallVector.h"

namespace ast_traverser_detail
{
// Pre-visit, children one level deeper, post-visit: the walk shared by the families with children.
template <typename Node, typename Callback, typename Children>
void walk(Node* node, AST_Traverser& traverser, Callback callback, Children visitChildren)
{
    if (traverser.preVisit != 0 && callback != nullptr && !callback(true, node, &traverser))
        return;
    ++traverser.depth;
    visitChildren();
    --traverser.depth;
    if (traverser.postVisit != 0 && callback != nullptr)
        callback(false, node, &traverser);
}

void visitIfPresent(AST_Node* node, AST_Traverser& traverser)
{
    if (node != nullptr)
        node->traverse(traverser);
}

// The first component of a constant node, read as a signed index; -1 when there is none.
int32_t firstComponent(AST_Node* node)
{
    AST_ConstantNode* constant = node != nullptr ? node->asConstant() : nullptr;
    if (constant == nullptr || constant->values.empty())
        return -1;
    return constant->values[0].asInt();
}

// Makes one node the current one for a visit, asks the filter, and puts the previous back.
class VisitScope
{
public:
    VisitScope(CodeTraverser& traverser, AST_Node* node)
        : mTraverser(traverser)
        , mPrevious(traverser.currentNode)
    {
        traverser.currentNode = node;
    }
    ~VisitScope() { mTraverser.currentNode = mPrevious; }
    VisitScope(const VisitScope&) = delete;
    VisitScope& operator=(const VisitScope&) = delete;

    bool admitted(AST_Node* node) { return mTraverser.useFilter == 0 || mTraverser.filterNode(node); }

private:
    CodeTraverser& mTraverser;
    AST_Node* mPrevious;
};

CodeTraverser& codeTraverserOf(AST_Traverser* traverser)
{
    return *static_cast<CodeTraverser*>(traverser);
}

bool declarationAdapter(bool, AST_DeclarationNode* node, AST_Traverser* base)
{
    CodeTraverser& traverser = codeTraverserOf(base);
    VisitScope scope(traverser, node);
    if (!scope.admitted(node))
        return false;
    AST_TypedNode* declarator = node->declarator;
    AST_BinaryNode* initialisation = declarator != nullptr ? declarator->asBinary() : nullptr;
    if (initialisation != nullptr)
    {
        AST_SymbolNode* symbol = initialisation->left != nullptr ? initialisation->left->asSymbol() : nullptr;
        traverser.visitDeclaration(node->type, symbol, initialisation->right);
    }
    else
    {
        traverser.visitDeclaration(node->type, declarator != nullptr ? declarator->asSymbol() : nullptr, nullptr);
    }
    return false;
}

void symbolAdapter(AST_SymbolNode* node, AST_Traverser* base)
{
    CodeTraverser& traverser = codeTraverserOf(base);
    VisitScope scope(traverser, node);
    if (scope.admitted(node))
        traverser.visitSymbol(node);
}

void constantAdapter(AST_ConstantNode* node, AST_Traverser* base)
{
    CodeTraverser& traverser = codeTraverserOf(base);
    VisitScope scope(traverser, node);
    if (scope.admitted(node))
        traverser.visitConstant(node->values);
}

bool binaryAdapter(bool, AST_BinaryNode* node, AST_Traverser* base)
{
    CodeTraverser& traverser = codeTraverserOf(base);
    VisitScope scope(traverser, node);
    if (!scope.admitted(node))
        return false;
    switch (node->op)
    {
    case AstOp::VectorSwizzle:
    {
        // The right operand lists the selected components as constants.
        SmallVector<int32_t, 16> components;
        AST_AggregateNode* list = node->right != nullptr ? node->right->asAggregate() : nullptr;
        if (list != nullptr)
        {
            for (AST_Node* child : list->children)
                components.pushBack(firstComponent(child));
        }
        traverser.visitSwizzle(node->left, components.data(), components.size());
        break;
    }
    case AstOp::StructField:
        traverser.visitMemberSelect(node->left, firstComponent(node->right));
        break;
    case AstOp::IndexConstant:
        traverser.visitConstantIndex(node->left, firstComponent(node->right));
        break;
    case AstOp::IndexDynamic:
        traverser.visitIndex(node->left, node->right);
        break;
    default:
        traverser.visitBinary(node->op, node->type, node->left, node->right);
        break;
    }
    return false;
}

bool unaryAdapter(bool, AST_UnaryNode* node, AST_Traverser* base)
{
    CodeTraverser& traverser = codeTraverserOf(base);
    VisitScope scope(traverser, node);
    if (!scope.admitted(node))
        return false;
    if (node->op == AstOp::PostIncrement || node->op == AstOp::PostDecrement)
        traverser.visitPostfix(node->op, node->operand);
    else
        traverser.visitUnary(node->op, node->type, node->operand);
    return false;
}

bool selectionAdapter(bool, AST_SelectionNode* node, AST_Traverser* base)
{
    CodeTraverser& traverser = codeTraverserOf(base);
    VisitScope scope(traverser, node);
    if (!scope.admitted(node))
        return false;
    if (node->type.type == nullptr)
        traverser.visitIfStatement(node->condition, node->trueBranch, node->falseBranch);
    else
        traverser.visitConditional(node->condition, node->trueBranch, node->falseBranch);
    return false;
}

bool aggregateAdapter(bool, AST_AggregateNode* node, AST_Traverser* base)
{
    CodeTraverser& traverser = codeTraverserOf(base);
    VisitScope scope(traverser, node);
    if (!scope.admitted(node))
        return false;
    if (node->op == AstOp::Sequence)
        traverser.visitSequence(node->children, false);
    else if (node->op == AstOp::Scope)
        traverser.visitSequence(node->children, true);
    else if (isNumericConstructorOp(node->op) && node->children.size() == 1)
        traverser.visitConstruct(node->op, node->children[0]);
    else if (node->op == AstOp::FunctionCall)
        traverser.visitFunctionCall(node->plainName, node->name, node->children);
    else
        traverser.visitAggregate(node->op, node->children);
    return false;
}

bool loopAdapter(bool, AST_Loop* node, AST_Traverser* base)
{
    CodeTraverser& traverser = codeTraverserOf(base);
    VisitScope scope(traverser, node);
    if (!scope.admitted(node))
        return false;
    if (node->kind == AST_Loop::KIND_FOR)
        traverser.visitForLoop(node->condition, node->increment, node->body);
    else if (node->kind == AST_Loop::KIND_WHILE)
        traverser.visitWhileLoop(node->condition, node->body);
    else
        traverser.visitDoWhileLoop(node->body, node->condition);
    return false;
}

bool branchAdapter(bool, AST_Branch* node, AST_Traverser* base)
{
    CodeTraverser& traverser = codeTraverserOf(base);
    VisitScope scope(traverser, node);
    if (scope.admitted(node))
        traverser.visitBranch(node->op, node->value);
    return false;
}
}

void AST_SymbolNode::traverse(AST_Traverser& traverser)
{
    if (traverser.symbolCallback != nullptr)
        traverser.symbolCallback(this, &traverser);
}

void AST_ConstantNode::traverse(AST_Traverser& traverser)
{
    if (traverser.constantCallback != nullptr)
        traverser.constantCallback(this, &traverser);
}

void AST_DeclarationNode::traverse(AST_Traverser& traverser)
{
    // The declarator is part of the declaration, not a level below it.
    if (traverser.preVisit != 0 && traverser.declarationCallback != nullptr &&
        !traverser.declarationCallback(true, this, &traverser))
        return;
    ast_traverser_detail::visitIfPresent(declarator, traverser);
    if (traverser.postVisit != 0 && traverser.declarationCallback != nullptr)
        traverser.declarationCallback(false, this, &traverser);
}

void AST_BinaryNode::traverse(AST_Traverser& traverser)
{
    ast_traverser_detail::walk(this, traverser, traverser.binaryCallback, [&] {
        ast_traverser_detail::visitIfPresent(left, traverser);
        ast_traverser_detail::visitIfPresent(right, traverser);
    });
}

void AST_UnaryNode::traverse(AST_Traverser& traverser)
{
    ast_traverser_detail::walk(this, traverser, traverser.unaryCallback,
                               [&] { ast_traverser_detail::visitIfPresent(operand, traverser); });
}

void AST_AggregateNode::traverse(AST_Traverser& traverser)
{
    ast_traverser_detail::walk(this, traverser, traverser.aggregateCallback, [&] {
        for (uint32_t i = 0; i < children.size(); ++i)
            ast_traverser_detail::visitIfPresent(children[i], traverser);
    });
}

void AST_SelectionNode::traverse(AST_Traverser& traverser)
{
    ast_traverser_detail::walk(this, traverser, traverser.selectionCallback, [&] {
        ast_traverser_detail::visitIfPresent(condition, traverser);
        ast_traverser_detail::visitIfPresent(trueBranch, traverser);
        ast_traverser_detail::visitIfPresent(falseBranch, traverser);
    });
}

void AST_Loop::traverse(AST_Traverser& traverser)
{
    ast_traverser_detail::walk(this, traverser, traverser.loopCallback, [&] {
        ast_traverser_detail::visitIfPresent(condition, traverser);
        ast_traverser_detail::visitIfPresent(body, traverser);
        ast_traverser_detail::visitIfPresent(increment, traverser);
    });
}

void AST_Branch::traverse(AST_Traverser& traverser)
{
    if (traverser.preVisit != 0 && traverser.branchCallback != nullptr &&
        !traverser.branchCallback(true, this, &traverser))
        return;
    if (value != nullptr)
    {
        ++traverser.depth;
        value->traverse(traverser);
        --traverser.depth;
    }
    if (traverser.postVisit != 0 && traverser.branchCallback != nullptr)
        traverser.branchCallback(false, this, &traverser);
}

CodeTraverser::CodeTraverser()
{
    declarationCallback = ast_traverser_detail::declarationAdapter;
    symbolCallback = ast_traverser_detail::symbolAdapter;
    constantCallback = ast_traverser_detail::constantAdapter;
    binaryCallback = ast_traverser_detail::binaryAdapter;
    unaryCallback = ast_traverser_detail::unaryAdapter;
    selectionCallback = ast_traverser_detail::selectionAdapter;
    aggregateCallback = ast_traverser_detail::aggregateAdapter;
    loopCallback = ast_traverser_detail::loopAdapter;
    branchCallback = ast_traverser_detail::branchAdapter;
    depth = 0;
    preVisit = 1;
    postVisit = 0;
}
