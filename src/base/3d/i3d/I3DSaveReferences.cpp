#include "base/3d/i3d/I3DSaveReferences.h"

#include "base/3d/scene/TransformGroup.h"

namespace I3DSave
{
void writeReferenceNode(TransformGroup* node, uint32_t referenceId, const SaveTables& tables, FileOutputStream& out)
{
    out.writeString("<ReferenceNode");
    writeNameAttribute(out, node->getName());
    writeTransformAttributes(node, tables, out);

    bool visible = node->getVisibility();
    // A save during playback stores the visibility the animation started from.
    if (node->getCharacterSet())
    {
        auto rest = tables.restTransforms.find(node);
        if (rest != tables.restTransforms.end() && (rest->second.channels & 8) != 0)
            visible = rest->second.visible;
    }
    if (!visible)
        writeBoolAttribute(out, "visibility", false);
    writeUIntAttribute(out, "referenceId", referenceId);
    const RawTransformGroup::ReferenceFile* reference = node->getReferenceFile();
    if (reference && reference->runtimeLoaded == 0)
        writeBoolAttribute(out, "referenceRuntimeLoaded", false);
    writeUIntAttribute(out, "nodeId", node->getId());
    out.writeString("/>\n");
}
} // namespace I3DSave
