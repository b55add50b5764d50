#include "base/3d/CharacterSet.h"

CharacterSet::CharacterSet(const char* name) : Entity(name, true)
{
    addTypeBits(EntityType::CharacterSet);
}

CharacterSet::~CharacterSet() = default;
