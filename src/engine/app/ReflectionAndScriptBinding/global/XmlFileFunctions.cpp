// XML documents for scripts: made new, loaded from a file or parsed from a string, each wrapped in
// a DomXMLFileEntity whose id the script keeps. Reading, writing, saving and deleting are entity
// methods of the wrapper. A failed load leaves no wrapper behind and returns 0.
#include <cstring>
#include <memory>
#include <string>

#include "base/misc/PathUtil.h"
#include "engine/app/ReflectionAndScriptBinding/DomXMLFileEntity.h"
#include "engine/app/ReflectionAndScriptBinding/global/GlobalScriptFunctions.h"

namespace xml_file_functions_detail
{
constexpr int32_t I = Value::IntType;
constexpr int32_t S = Value::StringType;

const MethodDeclaration CREATE_XML_FILE({S, S, S}, {I});
const MethodDeclaration LOAD_XML_FILE({S, S}, {I});

const char* textArgument(const MethodInvocation* pArgs, uint32_t index)
{
    const char* text = pArgs->arguments[index].data.text;
    return text != nullptr ? text : "";
}

// The wrapper's id, or 0 (the wrapper deleted) when the document did not load.
int32_t keepIfLoaded(std::unique_ptr<DomXMLFileEntity> entity, bool loaded)
{
    if (!loaded)
        return 0;
    return int32_t(entity.release()->getId());
}
}

// Nothing is written until the document is saved, which then uses CR LF line ends.
void Global_createXMLFile(MethodInvocation* pArgs)
{
    using namespace xml_file_functions_detail;
    std::string fileName = convertToSlashes(textArgument(pArgs, 1));
    auto* entity = new DomXMLFileEntity(textArgument(pArgs, 0));
    entity->getFile().create(fileName.c_str(), textArgument(pArgs, 2));
    entity->getFile().setUsesCrLf(true);
    pArgs->results[0].setInt(int32_t(entity->getId()));
}

void Global_loadXMLFile(MethodInvocation* pArgs)
{
    using namespace xml_file_functions_detail;
    std::string fileName = convertToSlashes(textArgument(pArgs, 1));
    std::unique_ptr<DomXMLFileEntity> entity(new DomXMLFileEntity(textArgument(pArgs, 0)));
    bool loaded = entity->getFile().loadFile(fileName.c_str(), true);
    pArgs->results[0].setInt(keepIfLoaded(std::move(entity), loaded));
}

// Messages name the document by its object name; it has no file name of its own.
void Global_loadXMLFileFromMemory(MethodInvocation* pArgs)
{
    using namespace xml_file_functions_detail;
    const char* objectName = textArgument(pArgs, 0);
    const char* text = textArgument(pArgs, 1);
    std::unique_ptr<DomXMLFileEntity> entity(new DomXMLFileEntity(objectName));
    bool loaded = entity->getFile().loadFromMemory(text, uint32_t(std::strlen(text)), objectName, true);
    pArgs->results[0].setInt(keepIfLoaded(std::move(entity), loaded));
}

namespace xml_file_functions_detail
{
const ScriptFunctionHandler HANDLERS[] = {
    SCRIPT_PLAIN_FUNCTION(createXMLFile, CREATE_XML_FILE),
    SCRIPT_PLAIN_FUNCTION(loadXMLFile, LOAD_XML_FILE),
    SCRIPT_PLAIN_FUNCTION(loadXMLFileFromMemory, LOAD_XML_FILE),
};
}

ScriptFamilyHandlers GlobalScriptFunctions::getXmlFileFunctions()
{
    using namespace xml_file_functions_detail;
    return {HANDLERS, uint32_t(sizeof(HANDLERS) / sizeof(HANDLERS[0]))};
}
