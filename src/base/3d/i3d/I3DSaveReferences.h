#pragma once
// The writer of reference nodes: a node that stands for another scene file is written as one
// ReferenceNode element without its subtree (the subtree comes from the referenced file).
#include <cstdint>

#include "base/3d/i3d/I3DSave.h"

class TransformGroup;

namespace I3DSave
{
// One line: name, transform, visibility (only when hidden), referenceId, referenceRuntimeLoaded
// (only when off) and nodeId. The caller has written the indentation.
void writeReferenceNode(TransformGroup* node, uint32_t referenceId, const SaveTables& tables, FileOutputStream& out);
} // namespace I3DSave
