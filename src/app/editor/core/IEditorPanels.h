#pragma once
// The small interfaces through which the editor core refreshes the panels around it: the scene
// tree, the viewport, the attributes notebook, the property panels, the terrain tool panels, and the
// engine's scene renderer once rendering has started. Each panel implements its interface; a panel
// the frame does not have yet is none, and the core passes it over.
#include <cstdint>
#include <vector>

class CharacterSet;
class Camera;
class ScenegraphNode;

// A key event as the core sees it: the toolkit's key code and the modifiers held.
struct EditorKeyEvent
{
    // Key codes of the toolkit that the core reacts to.
    static constexpr int32_t KEY_SPACE = 32;
    static constexpr int32_t KEY_A = 65;
    static constexpr int32_t KEY_D = 68;
    static constexpr int32_t KEY_S = 83;
    static constexpr int32_t KEY_W = 87;
    static constexpr int32_t KEY_X = 88;
    static constexpr int32_t KEY_SHIFT = 306;
    static constexpr int32_t KEY_ALT = 307;
    static constexpr int32_t KEY_CONTROL = 308;

    int32_t keyCode = 0;
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool meta = false;
};

// The scene-graph tree (ScenegraphPanel).
class IScenegraphPanel
{
public:
    virtual ~IScenegraphPanel() = default;
    // Rebuilds the tree from the scene root. anchor is the node the tree scrolls to (none unless
    // exactly one node is selected); selection is taken over as the tree's selection.
    virtual void showScene(ScenegraphNode* root, ScenegraphNode* anchor, const std::vector<ScenegraphNode*>& selection) = 0;
    // The tree takes over the selection without being rebuilt.
    virtual void setSelection(const std::vector<ScenegraphNode*>& selection) = 0;
    // Forgets the tree's own selection and anchor state (before a paste selects new nodes).
    virtual void resetTreeState() = 0;
    // The editor's key-up notification, sent for every key released in the viewport and panels.
    virtual void onEditorKeyUp(const EditorKeyEvent& event) = 0;
};

// The viewport panel's canvas.
class IViewportPanel
{
public:
    virtual ~IViewportPanel() = default;
    // Asks for a repaint with the background erased.
    virtual void refreshCanvas() = 0;
};

// The attributes notebook.
class IAttributesNotebook
{
public:
    virtual ~IAttributesNotebook() = default;
    // Shows the selection again.
    virtual void refreshSelection(const std::vector<ScenegraphNode*>& selection) = 0;
    // The notebook's current node (none for an empty selection) and its node list (empty unless two
    // or more nodes are selected), then a rebuild of its pages.
    virtual void rebuildPages(ScenegraphNode* currentNode, const std::vector<ScenegraphNode*>& nodes) = 0;
    // The six recent note colours of the note page, then a refresh of its colour buttons.
    virtual void setRecentNoteColors(const uint32_t* colors, uint32_t count) = 0;
};

// The particle-system, material and other panels that show one node.
class INodePanel
{
public:
    virtual ~INodePanel() = default;
    virtual ScenegraphNode* getNode() const = 0;
    // Shows the node (none for nothing) and refreshes.
    virtual void setNode(ScenegraphNode* node) = 0;
};

// The animation panel.
class IAnimationPanel
{
public:
    virtual ~IAnimationPanel() = default;
    virtual CharacterSet* getCharacterSet() const = 0;
    // Switches to the set (none for nothing).
    virtual void setCharacterSet(CharacterSet* set) = 0;
};

// The post-effects panel.
class IPostFxPanel
{
public:
    virtual ~IPostFxPanel() = default;
    virtual void refreshAllControls() = 0;
};

// The texture-streaming panel and the mesh viewer: both follow the selection.
class ISelectionPanel
{
public:
    virtual ~ISelectionPanel() = default;
    virtual void updateSelection(const std::vector<ScenegraphNode*>& selection) = 0;
    // The mesh viewer's selected vertices of the first selected node; false when it has none.
    virtual bool getSelectedVertexIndices(std::vector<uint32_t>& indices) const
    {
        (void)indices;
        return false;
    }
};

// The dock manager of the six terrain tool panels (AuiEditorManager).
class IEditorTerrainPanels
{
public:
    virtual ~IEditorTerrainPanels() = default;
    // Every terrain panel refills its list of the scene's terrains.
    virtual void updateTerrainLists() = 0;
    // Every panel rereads the tool controller's brush values.
    virtual void refreshPanels() = 0;
    // Every panel goes back into the first panel notebook (Window > Reset Window Layout).
    virtual void resetLayout() = 0;
};

// What the core sets and reads on the engine's scene renderer. It exists from the first rendered
// frame on; before that the core has none.
class IEditorSceneRenderer
{
public:
    virtual ~IEditorSceneRenderer() = default;
    // The root of the scene; none without a scene.
    virtual ScenegraphNode* getRootNode() const = 0;
    virtual void setViewChanged() = 0;
    virtual void setClearColor(float red, float green, float blue, float alpha) = 0;
    // Makes node the root of the scene. The previous root stays the caller's to destroy.
    virtual void setRootNode(ScenegraphNode* node) = 0;
    // The camera the viewport looks through; none without one.
    virtual Camera* getActiveCamera() const = 0;
    virtual void setActiveCamera(Camera* camera) = 0;
    // The camera the renderer falls back on when the scene offers none; may be none.
    virtual Camera* getDefaultCamera() const = 0;
    // Whether the scene is drawn as wireframe rather than shaded.
    virtual void setWireframe(bool on) = 0;
    virtual bool isWireframe() const = 0;
};
