#pragma once
// Entity methods with adapters of their own: deleting any entity, writing a typed user attribute,
// giving a dynamic rigid body a wheel, and the box of a body's collision shape. Argument 0 of the
// invocation is the first argument after the entity id.
class Entity;
class TransformGroup;
struct MethodInvocation;

// A scene node goes with its whole subtree once everything that holds one of its nodes by pointer
// has let go (merged-shadow ignore lists, the physics context, the render root, the registered
// deletion listeners); a listener may refuse the deletion, which is then reported as a script
// error. A reference-counted entity that others still hold only gives up the script's hold: it
// lives on with its holders and goes with the last of them. Every other entity is destroyed.
void Entity_delete(Entity* entity, MethodInvocation* pArgs);
// Arguments name (String), type (a type name or a UserAttributeType number), value (any).
void TransformGroup_setUserAttribute(TransformGroup* node, MethodInvocation* pArgs);
// Arguments 13 Floats (position in the body's space, radius, eight wheel parameters, mass), two
// UInts and the wheel shape index (0: a new one); result the index, or 0 when no wheel is made.
void TransformGroup_createWheelShape(TransformGroup* node, MethodInvocation* pArgs);
// Six Float results (min x, max x, min y, max y, min z, max z: the box corners through the world
// matrix), or six nils without a rigid body that has a collision shape.
void TransformGroup_getRigidBodyAABB(TransformGroup* node, MethodInvocation* pArgs);
