#include "base/3d/i3d/I3DSaveUserAttributes.h"

#include "base/3d/scene/RawTransformGroup.h"
#include "base/3d/scene/ScenegraphNode.h"
#include "base/3d/scene/UserAttributes.h"
#include "base/3d/scene/VisibilityCondition.h"
#include "base/3d/i3d/I3DSaveStream.h"

namespace i3d_save_user_attributes_detail
{
const char* const kTypeWords[] = {"boolean", "integer", "float", "string", "scriptCallback", "nodeId"};

void writeValue(FileOutputStream& out, const UserAttributeValue& value)
{
    switch (value.type)
    {
    case UserAttributeValue::TYPE_BOOLEAN:
        I3DSave::writeBoolAttribute(out, "value", value.value.boolean != 0);
        break;
    case UserAttributeValue::TYPE_INTEGER:
        I3DSave::writeIntAttribute(out, "value", value.value.integer);
        break;
    case UserAttributeValue::TYPE_FLOAT:
        I3DSave::writeFloatAttribute(out, "value", value.value.number);
        break;
    case UserAttributeValue::TYPE_NODE_ID:
        I3DSave::writeUIntAttribute(out, "value", value.value.nodeId);
        break;
    default:
    {
        const char* text = value.getString();
        I3DSave::writeTextAttribute(out, "value", text ? text : "");
        break;
    }
    }
}
} // namespace i3d_save_user_attributes_detail

namespace I3DSave
{
void writeUserAttributes(const std::vector<ScenegraphNode*>& nodes, std::string& buffer)
{
    using namespace i3d_save_user_attributes_detail;
    FileOutputStream out(&buffer);
    for (const ScenegraphNode* node : nodes)
    {
        if (!node || node->getUserAttributes().empty())
            continue;
        out.writeString("    <UserAttribute");
        writeUIntAttribute(out, "nodeId", node->getId());
        out.writeString(">\n");
        for (const auto& entry : node->getUserAttributes().getAll())
        {
            const UserAttributeValue& value = *entry.second;
            std::string attributeName = entry.first;
            replaceCharactersXmlCannotHold(attributeName);
            const TextSubject subject(out, "user attribute '" + attributeName + "' of " +
                                               describeSubject("node", node->getName(), node->getId()));
            // A type this writer does not know is kept as the text type the reader falls back to.
            const uint32_t type = value.type < std::size(kTypeWords) ? value.type : UserAttributeValue::TYPE_STRING;
            out.writeString("      <Attribute");
            writeNameAttribute(out, entry.first.c_str());
            writeTextAttribute(out, "type", kTypeWords[type]);
            writeValue(out, value);
            out.writeString("/>\n");
        }
        out.writeString("    </UserAttribute>\n");
    }
}

void writeVisibilityCondition(const ScenegraphNode* node, FileOutputStream& out)
{
    if (!node || !node->hasFlags(ScenegraphNode::FLAG_OWN_VISIBILITY_CONDITION))
        return;
    const VisibilityConditionRecord* record = nullptr;
    if (node->isOfType(EntityType::RawTransformGroup))
        record = static_cast<const RawTransformGroup*>(node)->getVisibilityCondition();
    const VisibilityCondition defaults;
    bool wrote = false;
    if (record)
    {
        const VisibilityCondition& c = record->value;
        // The reader takes a range only from both of its ends, so both go out when either is set.
        if (c.minuteOfDayStart != defaults.minuteOfDayStart || c.minuteOfDayEnd != defaults.minuteOfDayEnd)
        {
            writeUIntAttribute(out, "minuteOfDayStart", c.minuteOfDayStart);
            writeUIntAttribute(out, "minuteOfDayEnd", c.minuteOfDayEnd);
            wrote = true;
        }
        if (c.dayOfYearStart != defaults.dayOfYearStart || c.dayOfYearEnd != defaults.dayOfYearEnd)
        {
            writeUIntAttribute(out, "dayOfYearStart", c.dayOfYearStart);
            writeUIntAttribute(out, "dayOfYearEnd", c.dayOfYearEnd);
            wrote = true;
        }
        const struct
        {
            const char* name;
            uint32_t value;
        } masks[] = {{"weatherRequiredMask", c.weatherRequiredMask},
                     {"weatherPreventMask", c.weatherPreventMask},
                     {"viewerSpacialityRequiredMask", c.viewerSpacialityRequiredMask},
                     {"viewerSpacialityPreventMask", c.viewerSpacialityPreventMask}};
        for (const auto& mask : masks)
        {
            if (mask.value != 0)
            {
                writeHexAttribute(out, mask.name, mask.value);
                wrote = true;
            }
        }
        if ((c.renderInvisible & 0xFF) != 0)
        {
            writeBoolAttribute(out, "renderInvisible", true);
            wrote = true;
        }
        if (c.visibleShaderParameter != defaults.visibleShaderParameter &&
            c.visibleShaderParameter == c.visibleShaderParameter)
        {
            writeFloatAttribute(out, "visibleShaderParameter", c.visibleShaderParameter);
            wrote = true;
        }
    }
    if (!wrote)
        writeHexAttribute(out, "weatherPreventMask", 0);
}
} // namespace I3DSave
