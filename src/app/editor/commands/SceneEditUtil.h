#pragma once
// What the structural edit commands do alike when a subtree leaves the scene, comes back, or is
// finally destroyed by the command that held it: physics, the note display list, the bones that
// skinned shapes elsewhere in the scene still point at.
#include <cstdint>

class Node;
class ScenegraphNode;

namespace SceneEditUtil
{
// The child's position among the parent's children; the child count when it is not among them
// (so an insert at that position appends).
int32_t findChildPosition(Node* parent, Node* child);
// Takes a transform group's subtree out of physics: every transform-group child leaves the world,
// then the node's own body detaches. Other nodes are left alone.
void removeFromPhysics(ScenegraphNode* node);
// Puts a transform group's subtree (back) into physics.
void addToPhysics(ScenegraphNode* node);
// Takes the notes of the subtree out of (or back into) the list the note display walks, so that a
// note outside the scene is not drawn.
void setNotesListed(ScenegraphNode* node, bool listed);
// Before a detached subtree is destroyed: every skinned shape outside it that still uses a node of
// it as a bone loses its skin, so that no shape is left pointing at a freed node.
void releaseSkinsBoundInto(ScenegraphNode* root);
// Destroys a subtree that is out of the scene and owned by the caller (after releaseSkinsBoundInto).
void destroyDetached(ScenegraphNode* node);
}
