#include "engine/app/ReflectionAndScriptBinding/DomXMLFileEntity.h"

DomXMLFileEntity::DomXMLFileEntity(const char* name) : Entity(name, true)
{
    addTypeBits(EntityType::DomXMLFileEntity);
}

DomXMLFileEntity::~DomXMLFileEntity() = default;
