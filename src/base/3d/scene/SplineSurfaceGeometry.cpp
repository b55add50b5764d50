#include "base/3d/scene/SplineSurfaceGeometry.h"

#include <algorithm>
#include <cfloat>

#include "base/3d/scene/VertexEncoding.h"
#include "base/misc/BoundingSphere.h"
#include "base/misc/EngineServices.h"
#include "base/misc/IndexedTriangleSet.h"
#include "base/misc/SplineSurface.h"

SplineSurfaceGeometry::SplineSurfaceGeometry(const char* name, std::unique_ptr<SplineSurface> surface,
                                             std::unique_ptr<IndexedTriangleSet> set)
    : IndexedTriangleSetGeometry(name, std::move(set), Vector3(), 100.0f, 0, nullptr), mSurface(std::move(surface))
{
    addTypeBits(EntityType::SplineSurfaceGeometry);
    mGeometryFlags |= 0x4000;
    mShadingFlags &= ~SHADING_TYPE_MASK;
    mVertexFormat = VertexAttribute::POSITION | VertexAttribute::NORMAL | VertexAttribute::COLOR0 |
                    VertexAttribute::TEXCOORD0;
    mStreamFormats[0] = mVertexFormat;
    updateBoundingVolume();
}

SplineSurfaceGeometry::~SplineSurfaceGeometry()
{
    mSurface.reset();
}

void SplineSurfaceGeometry::updateBoundingVolume()
{
    Vector3 minimum(FLT_MAX, FLT_MAX, FLT_MAX);
    Vector3 maximum(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    if (mSurface)
    {
        const std::vector<float>& points = mSurface->getPoints();
        for (size_t i = 0; i + 2 < points.size(); i += 3)
        {
            for (int k = 0; k < 3; ++k)
            {
                minimum[k] = std::min(minimum[k], points[i + k]);
                maximum[k] = std::max(maximum[k], points[i + k]);
            }
        }
    }
    Vector3 centre = (minimum + maximum) * 0.5f;
    Vector3 half = (maximum - minimum) * 0.5f;
    mBoundingVolume = std::make_unique<BoundingSphere>(centre, 1.2f * half.length());
}

void SplineSurfaceGeometry::rebuildMesh()
{
    resetStreamingState();
    if (!mSurface)
        return;
    std::unique_ptr<IndexedTriangleSet> set = mSurface->tessellate();
    if (set->mNumVertices <= IndexedTriangleSet::MAX_16BIT_VERTICES)
        set->optimizeIndexOrder16();
    else
        set->optimizeIndexOrder32();
    setTriangleSet(std::move(set));
    updateBoundingVolume();
    stream(EngineServices::getInstance().renderDevice, nullptr, nullptr);
}

Geometry* SplineSurfaceGeometry::clone()
{
    if (!mSurface)
        return nullptr;
    auto copy = std::make_unique<SplineSurface>();
    copy->setControlPoints(mSurface->getNumColumns(), mSurface->getNumRows(), mSurface->getPoints().data());
    std::unique_ptr<IndexedTriangleSet> set = copy->tessellate();
    return new SplineSurfaceGeometry(getName(), std::move(copy), std::move(set));
}
