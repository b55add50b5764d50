// The methods every entity has (delete, class test, name), the methods of XML document entities and
// the one method of a written file. XML values are addressed by the document's paths; readers give
// nil for what is missing and never print, setters create missing elements and write numbers
// without regard to the process locale. A file entity is opened for writing only.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <tinyxml2.h>

#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFile.h"
#include "base/misc/StringUtil.h"
#include "base/scripting/lua/LuauScriptSystem.h"
#include "engine/app/ReflectionAndScriptBinding/DomXMLFileEntity.h"
#include "engine/app/ReflectionAndScriptBinding/FileEntity.h"
#include "engine/app/ReflectionAndScriptBinding/entity/EntityMethodFamilies.h"
#include "engine/app/ReflectionAndScriptBinding/entity/NodeAdapters.h"

namespace base_entity_bindings_detail
{
constexpr int32_t I = Value::IntType;
constexpr int32_t U = Value::UIntType;
constexpr int32_t B = Value::BoolType;
constexpr int32_t F = Value::FloatType;
constexpr int32_t S = Value::StringType;
constexpr int32_t BA = Value::ByteArrayType;

const MethodDeclaration NO_ARGUMENTS({}, {});
const MethodDeclaration INT_TO_BOOL({I}, {B});
const MethodDeclaration NO_ARGUMENTS_STRING({}, {S});
const MethodDeclaration NO_ARGUMENTS_BOOL({}, {B});
const MethodDeclaration STRING_ARGUMENT({S}, {});
const MethodDeclaration PATH_TO_INT({S}, {I});
const MethodDeclaration PATH_TO_UINT({S}, {U});
const MethodDeclaration PATH_TO_FLOAT({S}, {F});
const MethodDeclaration PATH_TO_BOOL({S}, {B});
const MethodDeclaration PATH_TO_STRING({S}, {S});
const MethodDeclaration SET_INT({S, I}, {});
const MethodDeclaration SET_UINT({S, U}, {});
const MethodDeclaration SET_FLOAT({S, F}, {});
const MethodDeclaration SET_BOOL({S, B}, {});
const MethodDeclaration SET_STRING({S, S}, {});
const MethodDeclaration HAS_PROPERTY({S}, {B, B});
const MethodDeclaration ATTRIBUTE_NAME({S, I}, {S});
const MethodDeclaration ADD_COMMENT({S, S}, {});
const MethodDeclaration STRING_TO_BOOL({S}, {B});
const MethodDeclaration CREATE_FILE({S, I}, {});
const MethodDeclaration FILE_WRITE({BA}, {});

// The access mode of "createFile" that is supported (FileAccess.WRITE).
constexpr int32_t ACCESS_WRITE = 0;

const char* path(const MethodInvocation* pArgs)
{
    const char* text = pArgs->arguments[0].data.text;
    return text != nullptr ? text : "";
}

// A text for a result that stays valid after the adapter: the document may change it later.
char* copyText(const char* text)
{
    size_t length = std::strlen(text);
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
    return copy;
}

// --- Every entity ---

void deleteEntity(Entity* entity, MethodInvocation& invocation)
{
    Entity_delete(entity, &invocation);
}

// The class id is taken modulo 64, the width of the class mask.
void getHasClassId(Entity* entity, MethodInvocation& invocation)
{
    uint32_t bit = invocation.arguments[0].data.u32 & 63u;
    invocation.results[0].setBool((entity->getTypeMask() >> bit) & 1u);
}

void getName(Entity* entity, MethodInvocation& invocation)
{
    if (const char* name = entity->getName())
        invocation.results[0].setString(copyText(name), true);
}

void setName(Entity* entity, MethodInvocation& invocation)
{
    entity->setName(invocation.arguments[0].data.text);
}

// --- XML documents ---

DomXMLFile& documentOf(Entity* entity)
{
    return static_cast<DomXMLFileEntity*>(entity)->getFile();
}

// The element at the path (the attribute part ignored); null without a document.
tinyxml2::XMLElement* elementAt(Entity* entity, const MethodInvocation& invocation)
{
    DomXMLFile& file = documentOf(entity);
    if (!file.isLoaded())
        return nullptr;
    const char* attribute = nullptr;
    return file.findNode(path(&invocation), false, &attribute, nullptr);
}

// Signed with the prefixes "0b", "0o" and "0x"; the text may go on with "." ("12.7" is 12).
void getXMLInt(Entity* entity, MethodInvocation& invocation)
{
    bool ok = false;
    int32_t value = documentOf(entity).tryGetInt(path(&invocation), ok);
    if (ok)
        invocation.results[0].setInt(value);
}

// The leading digits, so a text without any is 0; nil only when missing or empty.
void getXMLUInt(Entity* entity, MethodInvocation& invocation)
{
    const char* text = documentOf(entity).getValue(path(&invocation), false);
    if (text == nullptr || text[0] == '\0')
        return;
    uint32_t value = 0;
    parseUInt(text, value);
    invocation.results[0].setUInt(value);
}

// Nothing may follow the number.
void getXMLFloat(Entity* entity, MethodInvocation& invocation)
{
    bool ok = false;
    float value = documentOf(entity).tryGetFloat(path(&invocation), ok);
    if (ok)
        invocation.results[0].setFloat(value);
}

// "true" or "false" in any letter case; nil for anything else.
void getXMLBool(Entity* entity, MethodInvocation& invocation)
{
    bool ok = false;
    bool value = documentOf(entity).tryGetBool(path(&invocation), ok);
    if (ok)
        invocation.results[0].setBool(value);
}

void getXMLString(Entity* entity, MethodInvocation& invocation)
{
    if (const char* text = documentOf(entity).getValue(path(&invocation), false))
        invocation.results[0].setString(copyText(text), true);
}

// Numbers are written in the "C" locale whatever the process locale is: the files are read back by
// the engine's own parser, on any machine.
void setFormatted(Entity* entity, const MethodInvocation& invocation, char* text)
{
    if (text != nullptr)
        documentOf(entity).setValue(path(&invocation), text);
    delete[] text;
}

void setXMLInt(Entity* entity, MethodInvocation& invocation)
{
    setFormatted(entity, invocation, formatToNewArray("%d", invocation.arguments[1].data.i32));
}

void setXMLUInt(Entity* entity, MethodInvocation& invocation)
{
    setFormatted(entity, invocation, formatToNewArray("%u", invocation.arguments[1].data.u32));
}

void setXMLFloat(Entity* entity, MethodInvocation& invocation)
{
    setFormatted(entity, invocation, formatToNewArray("%f", double(invocation.arguments[1].data.f32)));
}

void setXMLBool(Entity* entity, MethodInvocation& invocation)
{
    documentOf(entity).setValue(path(&invocation), invocation.arguments[1].data.boolean != 0 ? "true" : "false");
}

void setXMLString(Entity* entity, MethodInvocation& invocation)
{
    const char* value = invocation.arguments[1].data.text;
    if (value == nullptr)
    {
        if (LuauScriptSystem* system = LuauScriptSystem::getCallbackSystem())
            system->printScriptError("setXMLString", "Uncaught nil passed to function");
        return;
    }
    documentOf(entity).setValue(path(&invocation), value);
}

// Results: found (the element exists and so does the attribute the path names, if any) and
// elementFound.
void hasXMLProperty(Entity* entity, MethodInvocation& invocation)
{
    bool elementFound = false;
    bool found = documentOf(entity).hasProperty(path(&invocation), &elementFound);
    invocation.results[0].setBool(found);
    invocation.results[1].setBool(elementFound);
}

void getXMLNumOfChildren(Entity* entity, MethodInvocation& invocation)
{
    invocation.results[0].setInt(int32_t(documentOf(entity).getNumChildElements(path(&invocation))));
}

void getXMLNumOfElements(Entity* entity, MethodInvocation& invocation)
{
    invocation.results[0].setInt(int32_t(documentOf(entity).getNumElements(path(&invocation))));
}

void getXMLNumOfAttributes(Entity* entity, MethodInvocation& invocation)
{
    int32_t count = 0;
    if (tinyxml2::XMLElement* element = elementAt(entity, invocation))
        for (const tinyxml2::XMLAttribute* a = element->FirstAttribute(); a != nullptr; a = a->Next())
            ++count;
    invocation.results[0].setInt(count);
}

void getXMLElementName(Entity* entity, MethodInvocation& invocation)
{
    if (tinyxml2::XMLElement* element = elementAt(entity, invocation))
        invocation.results[0].setString(copyText(element->Name()), true);
}

// Position from 0 in document order; nil past the last attribute (negative indices included).
void getXMLAttributeName(Entity* entity, MethodInvocation& invocation)
{
    tinyxml2::XMLElement* element = elementAt(entity, invocation);
    if (element == nullptr)
        return;
    uint32_t index = invocation.arguments[1].data.u32;
    const tinyxml2::XMLAttribute* attribute = element->FirstAttribute();
    for (uint32_t i = 0; attribute != nullptr && i < index; ++i)
        attribute = attribute->Next();
    if (attribute != nullptr)
        invocation.results[0].setString(copyText(attribute->Name()), true);
}

void removeXMLProperty(Entity* entity, MethodInvocation& invocation)
{
    invocation.results[0].setBool(documentOf(entity).removeProperty(path(&invocation)));
}

void addXMLComment(Entity* entity, MethodInvocation& invocation)
{
    const char* text = invocation.arguments[1].data.text;
    documentOf(entity).addComment(path(&invocation), text != nullptr ? text : "");
}

void getXMLRootName(Entity* entity, MethodInvocation& invocation)
{
    const char* name = documentOf(entity).getRootElementName();
    invocation.results[0].setString(copyText(name != nullptr ? name : ""), true);
}

void getXMLFilename(Entity* entity, MethodInvocation& invocation)
{
    invocation.results[0].setString(copyText(documentOf(entity).getFileName().c_str()), true);
}

// False without a file name of its own or when writing failed; the line ends are the loaded ones.
void saveXMLFile(Entity* entity, MethodInvocation& invocation)
{
    invocation.results[0].setBool(documentOf(entity).save());
}

// The document keeps its own file name.
void saveXMLFileTo(Entity* entity, MethodInvocation& invocation)
{
    invocation.results[0].setBool(documentOf(entity).saveFile(path(&invocation)));
}

// The text a save would write; "" without a document.
void saveXMLFileToMemory(Entity* entity, MethodInvocation& invocation)
{
    std::string text;
    documentOf(entity).printToString(text);
    invocation.results[0].setString(copyText(text.c_str()), true);
}

// --- Written files ---

// Only FileAccess.WRITE is supported; any other mode, or a file that does not open, gives 0.
Entity* createFile(MethodInvocation& invocation)
{
    const char* fileName = invocation.arguments[0].data.text;
    if (fileName == nullptr || invocation.arguments[1].data.i32 != ACCESS_WRITE)
        return nullptr;
    File* file = FileManager::getInstance().openFile(fileName, NativeFile::MODE_WRITE, false);
    if (file == nullptr)
        return nullptr;
    return new FileEntity(fileName, file);
}

void fileWrite(Entity* entity, MethodInvocation& invocation)
{
    const Value& data = invocation.arguments[0];
    File* file = static_cast<FileEntity*>(entity)->getFile();
    if (file != nullptr && data.count > 0)
        file->write(data.data.bytes, data.count);
}

constexpr uint64_t XML = EntityType::DomXMLFileEntity;
constexpr uint64_t FILE_ENTITY = EntityType::FileEntity;

const ScriptFunctionHandler BASE_ENTITY_METHODS[] = {
    SCRIPT_ENTITY_METHOD("delete", NO_ARGUMENTS, 0, &deleteEntity),
    SCRIPT_ENTITY_METHOD("getHasClassId", INT_TO_BOOL, 0, &getHasClassId),
    SCRIPT_ENTITY_METHOD("getName", NO_ARGUMENTS_STRING, 0, &getName),
    SCRIPT_ENTITY_METHOD("setName", STRING_ARGUMENT, 0, &setName),
    SCRIPT_ENTITY_METHOD("getXMLInt", PATH_TO_INT, XML, &getXMLInt),
    SCRIPT_ENTITY_METHOD("getXMLUInt", PATH_TO_UINT, XML, &getXMLUInt),
    SCRIPT_ENTITY_METHOD("getXMLFloat", PATH_TO_FLOAT, XML, &getXMLFloat),
    SCRIPT_ENTITY_METHOD("getXMLBool", PATH_TO_BOOL, XML, &getXMLBool),
    SCRIPT_ENTITY_METHOD("getXMLString", PATH_TO_STRING, XML, &getXMLString),
    SCRIPT_ENTITY_METHOD("setXMLInt", SET_INT, XML, &setXMLInt),
    SCRIPT_ENTITY_METHOD("setXMLUInt", SET_UINT, XML, &setXMLUInt),
    SCRIPT_ENTITY_METHOD("setXMLFloat", SET_FLOAT, XML, &setXMLFloat),
    SCRIPT_ENTITY_METHOD("setXMLBool", SET_BOOL, XML, &setXMLBool),
    SCRIPT_ENTITY_METHOD("setXMLString", SET_STRING, XML, &setXMLString),
    SCRIPT_ENTITY_METHOD("hasXMLProperty", HAS_PROPERTY, XML, &hasXMLProperty),
    SCRIPT_ENTITY_METHOD("getXMLNumOfChildren", PATH_TO_INT, XML, &getXMLNumOfChildren),
    SCRIPT_ENTITY_METHOD("getXMLNumOfElements", PATH_TO_INT, XML, &getXMLNumOfElements),
    SCRIPT_ENTITY_METHOD("getXMLNumOfAttributes", PATH_TO_INT, XML, &getXMLNumOfAttributes),
    SCRIPT_ENTITY_METHOD("getXMLElementName", PATH_TO_STRING, XML, &getXMLElementName),
    SCRIPT_ENTITY_METHOD("getXMLAttributeName", ATTRIBUTE_NAME, XML, &getXMLAttributeName),
    SCRIPT_ENTITY_METHOD("removeXMLProperty", STRING_TO_BOOL, XML, &removeXMLProperty),
    SCRIPT_ENTITY_METHOD("addXMLComment", ADD_COMMENT, XML, &addXMLComment),
    SCRIPT_ENTITY_METHOD("getXMLRootName", NO_ARGUMENTS_STRING, XML, &getXMLRootName),
    SCRIPT_ENTITY_METHOD("getXMLFilename", NO_ARGUMENTS_STRING, XML, &getXMLFilename),
    SCRIPT_ENTITY_METHOD("saveXMLFile", NO_ARGUMENTS_BOOL, XML, &saveXMLFile),
    SCRIPT_ENTITY_METHOD("saveXMLFileTo", STRING_TO_BOOL, XML, &saveXMLFileTo),
    SCRIPT_ENTITY_METHOD("saveXMLFileToMemory", NO_ARGUMENTS_STRING, XML, &saveXMLFileToMemory),
    SCRIPT_CREATE_FUNCTION("createFile", CREATE_FILE, &createFile),
    SCRIPT_ENTITY_METHOD("fileWrite", FILE_WRITE, FILE_ENTITY, &fileWrite),
};
}

ScriptFamilyHandlers EntityMethods::getBaseEntityMethods()
{
    using namespace base_entity_bindings_detail;
    return {BASE_ENTITY_METHODS, uint32_t(sizeof(BASE_ENTITY_METHODS) / sizeof(BASE_ENTITY_METHODS[0]))};
}
