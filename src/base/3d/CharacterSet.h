#pragma once
// The skeleton animation binding of a set of nodes. Every node bound to it as a bone holds one
// counted reference, which the node's destructor releases; the last release destroys the set.
#include "base/3d/Entity.h"
#include "base/misc/RefCounted.h"

class CharacterSet : public RefCounted, public Entity
{
public:
    explicit CharacterSet(const char* name);
    ~CharacterSet() override;
};
