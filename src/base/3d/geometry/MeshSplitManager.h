#pragma once
// Registry of the cuttable shapes of the loaded scenes. A shape is registered under the file id its
// load was given and the next index for that file id, so the same tree gets the same (file id,
// index) every time the same file is loaded; the saved split state names the trees that were
// already cut away, so that a reloaded scene does not show them again.
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <utility>

class MeshSplitShape;

// What a scene load is told about the split state of the file it loads: the id under which its
// cuttable shapes are registered (-1: not registered).
struct splitShapeContext
{
    int32_t fileId = -1;
};

class MeshSplitManager
{
public:
    static MeshSplitManager& getInstance();

    // Clears removed. Registers a shape that has a rigid body when the context names a file id,
    // and sets removed when the saved split state says this shape was cut away.
    void addSplitShape(MeshSplitShape* shape, int32_t loadMode, splitShapeContext* context, bool* removed);
    // Called by a registered shape that goes away.
    void removeSplitShape(MeshSplitShape* shape);
    // The saved split state: shapes (file id, index) that were cut away.
    void setCutAwayShapes(const std::set<std::pair<int32_t, int32_t>>& shapes);
    MeshSplitShape* findSplitShape(int32_t fileId, int32_t index) const;
    // Forgets every registration, index counter and the saved state.
    void clear();

private:
    MeshSplitManager() = default;

    mutable std::mutex mMutex;
    std::map<int32_t, int32_t> mNextIndex;
    std::map<std::pair<int32_t, int32_t>, MeshSplitShape*> mShapes;
    std::set<std::pair<int32_t, int32_t>> mCutAway;
};
