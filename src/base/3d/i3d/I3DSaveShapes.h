#pragma once
// The Shape element's own attributes, written after the attributes every node element shares.
#include <unordered_set>

class FileOutputStream;
class QsShape;
class ScenegraphNode;

namespace I3DSave
{
// savedNodes: every node the file being written holds; a skin is written only when all its bones
// are among them.
void writeShapeAttributes(const QsShape& shape, const std::unordered_set<const ScenegraphNode*>& savedNodes,
                          FileOutputStream& out);
} // namespace I3DSave
