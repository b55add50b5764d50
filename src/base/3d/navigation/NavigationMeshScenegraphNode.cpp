#include "base/3d/navigation/NavigationMeshScenegraphNode.h"

#include "base/misc/Entity.h"
#include "base/3d/navigation/NavigationMesh.h"
#include "base/3d/navigation/DetourNavigationMeshQuery.h"

NavigationMeshScenegraphNode::NavigationMeshScenegraphNode(const char* name) : TransformGroup(name)
{
    addTypeBits(EntityType::NavigationMeshScenegraphNode);
}

NavigationMeshScenegraphNode::~NavigationMeshScenegraphNode()
{
    setNavigationMesh(nullptr);
}

TransformGroup* NavigationMeshScenegraphNode::createNodeCopy(int32_t)
{
    NavigationMeshScenegraphNode* copy = new NavigationMeshScenegraphNode(getName());
    copy->copyStateFrom(this);
    copy->setNavigationMesh(mNavigationMesh);
    return copy;
}

void NavigationMeshScenegraphNode::setNavigationMesh(NavigationMesh* mesh)
{
    // The query refers to the mesh's data, so it goes before the mesh's reference.
    mQuery.reset();
    if (mesh != nullptr)
        mesh->addRef();
    if (mNavigationMesh != nullptr)
        mNavigationMesh->release();
    mNavigationMesh = mesh;
    if (mesh != nullptr)
        mQuery = std::make_unique<DetourNavigationMeshQuery>(*mesh);
}

float NavigationMeshScenegraphNode::getArea()
{
    if (mNavigationMesh == nullptr)
        return 0.0f;
    const Matrix4x4& world = getWorldMatrix(this);
    const NavigationMesh& mesh = *mNavigationMesh;
    const uint32_t numVertices = mesh.getNumVertices();
    float area = 0.0f;
    for (uint32_t n = 0; n < mesh.getNumNodes(); ++n)
    {
        const uint32_t count = mesh.getNode(n).count;
        const uint16_t* corners = mesh.getNodeVertexIndices(n);
        if (count < 3 || corners[0] >= numVertices)
            continue;
        const Vector3 a = world.transformPoint(mesh.getVertex(corners[0]));
        for (uint32_t i = 1; i + 1 < count; ++i)
        {
            if (corners[i] >= numVertices || corners[i + 1] >= numVertices)
                continue;
            const Vector3 b = world.transformPoint(mesh.getVertex(corners[i]));
            const Vector3 c = world.transformPoint(mesh.getVertex(corners[i + 1]));
            area += 0.5f * (a - b).cross(a - c).length();
        }
    }
    return area;
}
