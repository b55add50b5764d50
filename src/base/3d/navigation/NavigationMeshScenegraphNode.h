#pragma once
// Places a navigation mesh in the scene: a transform group that holds a shared NavigationMesh (one
// reference) and the Detour query structure built from it, so that path finding runs on the mesh in
// the node's space. Creators build it without a mesh and hand one over with setNavigationMesh.
#include <memory>

#include "base/3d/scene/TransformGroup.h"

class DetourNavigationMeshQuery;
class NavigationMesh;

class NavigationMeshScenegraphNode : public TransformGroup
{
public:
    explicit NavigationMeshScenegraphNode(const char* name);
    // Frees the query structure, then releases the mesh.
    ~NavigationMeshScenegraphNode() override;

    // A navigation-mesh node of the same name and state showing the same mesh (with a query of its
    // own), so that a cloned node can still find paths.
    TransformGroup* createNodeCopy(int32_t streamingMode) override;

    // Drops the current query structure and mesh; a new mesh gets a reference and its own query.
    void setNavigationMesh(NavigationMesh* mesh);
    NavigationMesh* getNavigationMesh() const { return mNavigationMesh; }
    // Null without a mesh.
    DetourNavigationMeshQuery* getQuery() const { return mQuery.get(); }

    // Total area of the mesh's polygons in world space (0 without a mesh): each polygon as the fan
    // of triangles around its first corner, the corners taken through the node's world matrix.
    float getArea();

private:
    NavigationMesh* mNavigationMesh = nullptr;
    std::unique_ptr<DetourNavigationMeshQuery> mQuery;
};
