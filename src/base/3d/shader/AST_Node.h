#pragma once
// Base of the syntax-tree node classes of the shading-language compiler, which derive from it in
// the compiler's folder; it sits here because function symbols hold and clone their bodies. Nodes
// live in the compile's arena and are never deleted one by one; a node copies itself (and
// everything below it) into another arena, which is how function bodies outlive the parse that
// made them.
#include "base/3d/shader/FullType.h"

class ArenaAllocator;

class AST_Node
{
public:
    // A deep copy in arena; the copy carries no source position.
    virtual AST_Node* clone(ArenaAllocator& arena) const = 0;

    SourceLocation location;

protected:
    AST_Node() = default;
    AST_Node(const AST_Node&) = default;
    AST_Node& operator=(const AST_Node&) = default;
    ~AST_Node() = default;
};
