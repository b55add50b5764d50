#pragma once
// The scene as the editor holds it while no renderer draws it: the root and the cameras the editor
// core looks through. It owns the root it holds at its end; the core destroys the roots it
// replaces.
#include "app/editor/core/IEditorPanels.h"

class EditorSceneHolder : public IEditorSceneRenderer
{
public:
    EditorSceneHolder() = default;
    ~EditorSceneHolder() override;
    EditorSceneHolder(const EditorSceneHolder&) = delete;
    EditorSceneHolder& operator=(const EditorSceneHolder&) = delete;

    ScenegraphNode* getRootNode() const override { return root; }
    void setViewChanged() override { viewChanged = true; }
    void setClearColor(float red, float green, float blue, float alpha) override;
    void setRootNode(ScenegraphNode* node) override { root = node; }
    Camera* getActiveCamera() const override { return activeCamera; }
    void setActiveCamera(Camera* camera) override { activeCamera = camera; }
    Camera* getDefaultCamera() const override { return nullptr; }
    void setWireframe(bool on) override { wireframe = on; }
    bool isWireframe() const override { return wireframe; }

    bool isViewChanged() const { return viewChanged; }
    const float* getClearColor() const { return clearColor; }

private:
    ScenegraphNode* root = nullptr;
    Camera* activeCamera = nullptr;
    bool viewChanged = false;
    bool wireframe = false;
    float clearColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};
};
