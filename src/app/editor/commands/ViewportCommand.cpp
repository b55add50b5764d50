#include "app/editor/commands/ViewportCommand.h"

#include "base/3d/scene/TransformGroup.h"
#include "base/misc/TextTranslator.h"

namespace viewport_command_detail
{
const char* nameOf(int32_t kind)
{
    const char* key = kind == ViewportCommand::KIND_ROTATION ? "Rotation"
                      : kind == ViewportCommand::KIND_SCALE  ? "Scale"
                                                             : "Translation";
    return TextTranslator::getInstance().translate(key);
}
} // namespace viewport_command_detail

ViewportCommand::ViewportCommand(int32_t kind, TransformGroup* node, const Vector3& previousValue,
                                 const Vector3& newValue, uint32_t executeMask)
    : IEditorCommand(viewport_command_detail::nameOf(kind), executeMask, UNDO_MASK), kind(kind), node(node),
      previousValue(previousValue), newValue(newValue)
{
}

bool ViewportCommand::execute()
{
    if (node == nullptr || (newValue.x == previousValue.x && newValue.y == previousValue.y &&
                            newValue.z == previousValue.z))
        return false;
    write(newValue);
    return true;
}

void ViewportCommand::undo()
{
    if (node != nullptr)
        write(previousValue);
}

Vector3 ViewportCommand::readComponent(TransformGroup* node, int32_t kind)
{
    // The getters refresh components that a matrix of their own made stale.
    if (kind == KIND_ROTATION)
        return node->getRotation();
    if (kind == KIND_SCALE)
        return node->getScale();
    return node->getTranslation();
}

void ViewportCommand::write(const Vector3& value)
{
    // Each setter refreshes stale components first, then rebuilds the local matrix.
    if (kind == KIND_ROTATION)
        node->setRotation(value);
    else if (kind == KIND_SCALE)
        node->setScale(value);
    else
        node->setTranslation(value);
}
