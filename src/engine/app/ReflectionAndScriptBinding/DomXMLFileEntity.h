#pragma once
// Gives an XML document an entity id for scripts, named by the script. The document lives inside
// the entity and goes with it.
#include "base/io/DomXMLFile.h"
#include "base/misc/Entity.h"

class DomXMLFileEntity : public Entity
{
public:
    // Registered under the name, with an empty document.
    explicit DomXMLFileEntity(const char* name);
    ~DomXMLFileEntity() override;

    DomXMLFile& getFile() { return mFile; }

private:
    DomXMLFile mFile;
};
