#pragma once
// The scene writer's share of per-node data: the UserAttributes section content and the
// visibility-condition attributes of a node element.
#include <string>
#include <vector>

class FileOutputStream;
class ScenegraphNode;

namespace I3DSave
{
// One UserAttribute element (four blanks of indentation) per node with at least one attribute, in
// the order of the list, appended to buffer; nothing for nodes without attributes. The caller puts
// a non-empty buffer into the UserAttributes element.
void writeUserAttributes(const std::vector<ScenegraphNode*>& nodes, std::string& buffer);

// The node's own visibility condition as attributes of its element: nothing when the node inherits
// its parent's; every field that differs from its default (both ends of a range when either does);
// weatherPreventMask="0x0" alone for an own condition that holds nothing, which reads back as the
// same explicit absence of a condition.
void writeVisibilityCondition(const ScenegraphNode* node, FileOutputStream& out);
} // namespace I3DSave
