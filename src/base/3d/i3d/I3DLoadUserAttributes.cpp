// Per-node data that travels beside the node elements: the UserAttributes section (typed values
// that name their node by nodeId) and the visibility-condition attributes of every node element.
// Neither reader reports anything: unknown nodes, incomplete elements and half ranges are passed
// over and the load goes on.
#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/3d/scene/ScenegraphNode.h"
#include "base/3d/scene/UserAttributes.h"
#include "base/3d/scene/VisibilityCondition.h"
#include "base/3d/scene/VisibilityConditionRegistry.h"
#include "base/3d/i3d/I3DLoad.h"
#include "base/io/XmlAttributes.h"
#include "base/misc/StringUtil.h"

namespace i3d_load_user_attributes_detail
{
// Decimal as the C library reads it, limited to 32 bits.
int32_t readDecimal(const char* text)
{
    errno = 0;
    const long long value = std::strtoll(text, nullptr, 10);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

// The writer escapes a line end as a character reference and then escapes its "&", so the parser
// hands "&#xA;" back as text; only these two references are decoded here, every other one was
// already decoded by the parser.
std::string decodeLineEnds(const char* text)
{
    std::string out;
    for (const char* p = text; *p;)
    {
        if (std::strncmp(p, "&#xA;", 5) == 0)
        {
            out.push_back('\n');
            p += 5;
        }
        else if (std::strncmp(p, "&#xD;", 5) == 0)
        {
            out.push_back('\r');
            p += 5;
        }
        else
        {
            out.push_back(*p++);
        }
    }
    return out;
}

// Gives an existing value of another kind up cleanly before it takes the new type: an owned text is
// freed first, so it is neither leaked nor read as a number.
UserAttributeValue* retype(UserAttributes& attributes, const std::string& name, uint32_t type)
{
    UserAttributeValue* value = attributes.getOrCreate(name, type);
    if (value->type != type)
    {
        value->freeText();
        value->value.bits = 0;
        value->type = type;
    }
    return value;
}
} // namespace i3d_load_user_attributes_detail

void I3DLoad::startUserAttribute(I3DLoad* loader, const char*, const char** attributes)
{
    loader->mUserAttributeNode = nullptr;
    const char* idText = findXmlAttribute(attributes, "nodeId");
    if (!idText)
        return;
    const int32_t nodeId = i3d_load_user_attributes_detail::readDecimal(idText);
    if (nodeId < 0)
        return;
    loader->mUserAttributeNode = loader->findNode(static_cast<uint32_t>(nodeId));
}

void I3DLoad::startAttribute(I3DLoad* loader, const char*, const char** attributes)
{
    using namespace i3d_load_user_attributes_detail;
    ScenegraphNode* node = loader->mUserAttributeNode;
    if (!node)
        return;
    std::string name;
    const char* type = findXmlAttribute(attributes, "type");
    const char* text = findXmlAttribute(attributes, "value");
    if (!readNodeName(attributes, name) || !type || !text)
        return;

    UserAttributes& values = node->getUserAttributes();
    if (std::strcmp(type, "boolean") == 0)
    {
        retype(values, name, UserAttributeValue::TYPE_BOOLEAN)->value.boolean = std::strcmp(text, "true") == 0;
    }
    else if (std::strcmp(type, "integer") == 0)
    {
        retype(values, name, UserAttributeValue::TYPE_INTEGER)->value.integer = readDecimal(text);
    }
    else if (std::strcmp(type, "float") == 0)
    {
        float number = 0.0f;
        parseFloat(text, number);
        retype(values, name, UserAttributeValue::TYPE_FLOAT)->value.number = number;
    }
    else if (std::strcmp(type, "scriptCallback") == 0)
    {
        UserAttributeValue* value = retype(values, name, UserAttributeValue::TYPE_SCRIPT_CALLBACK);
        value->setString(decodeLineEnds(text).c_str());
        if (name == "onCreate")
            loader->addOnCreate(node->getId(), value->getString());
    }
    else if (std::strcmp(type, "nodeId") == 0)
    {
        const int32_t nodeId = readDecimal(text);
        ScenegraphNode* target = nodeId >= 0 ? loader->findNode(static_cast<uint32_t>(nodeId)) : nullptr;
        // A node that is not in the file leaves the attribute as it was (a new one names no node).
        if (target)
            retype(values, name, UserAttributeValue::TYPE_NODE_ID)->value.nodeId = target->getId();
        else
            values.getOrCreate(name, UserAttributeValue::TYPE_NODE_ID);
    }
    else
    {
        retype(values, name, UserAttributeValue::TYPE_STRING)->setString(decodeLineEnds(text).c_str());
    }
}

void I3DLoad::readVisibilityCondition(const char** attributes, ScenegraphNode* node)
{
    VisibilityCondition condition;
    bool found = false;

    // Ranges count only as pairs: a lone start or end means nothing.
    const char* minuteStart = findXmlAttribute(attributes, "minuteOfDayStart");
    const char* minuteEnd = findXmlAttribute(attributes, "minuteOfDayEnd");
    if (minuteStart && minuteEnd)
    {
        condition.minuteOfDayStart = static_cast<uint16_t>(toUInt(minuteStart));
        condition.minuteOfDayEnd = static_cast<uint16_t>(toUInt(minuteEnd));
        found = true;
    }
    const char* dayStart = findXmlAttribute(attributes, "dayOfYearStart");
    const char* dayEnd = findXmlAttribute(attributes, "dayOfYearEnd");
    if (dayStart && dayEnd)
    {
        condition.dayOfYearStart = static_cast<uint16_t>(toUInt(dayStart));
        condition.dayOfYearEnd = static_cast<uint16_t>(toUInt(dayEnd));
        found = true;
    }
    if (const char* text = findXmlAttribute(attributes, "renderInvisible"))
    {
        condition.renderInvisible = strcasecmp(text, "false") != 0 ? 1 : 0;
        found = true;
    }
    if (const char* text = findXmlAttribute(attributes, "visibleShaderParameter"))
    {
        parseFloat(text, condition.visibleShaderParameter);
        found = true;
    }
    found |= getXmlUIntAttribute(attributes, "weatherRequiredMask", condition.weatherRequiredMask);
    found |= getXmlUIntAttribute(attributes, "weatherPreventMask", condition.weatherPreventMask);
    found |= getXmlUIntAttribute(attributes, "viewerSpacialityRequiredMask", condition.viewerSpacialityRequiredMask);
    found |= getXmlUIntAttribute(attributes, "viewerSpacialityPreventMask", condition.viewerSpacialityPreventMask);
    if (!found || !node)
        return;

    // The node takes its own reference of the shared record (or none for an all-default value, which
    // still blocks the parent's condition); the reader's reference goes after that.
    VisibilityConditionRegistry& registry = VisibilityConditionRegistry::getInstance();
    VisibilityConditionRecord* record = registry.acquire(condition);
    node->setVisibilityCondition(record, false);
    registry.release(record);
}
