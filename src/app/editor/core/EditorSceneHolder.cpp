#include "app/editor/core/EditorSceneHolder.h"

#include "base/3d/scene/ScenegraphNode.h"

EditorSceneHolder::~EditorSceneHolder()
{
    activeCamera = nullptr;
    delete root;
}

void EditorSceneHolder::setClearColor(float red, float green, float blue, float alpha)
{
    clearColor[0] = red;
    clearColor[1] = green;
    clearColor[2] = blue;
    clearColor[3] = alpha;
}
