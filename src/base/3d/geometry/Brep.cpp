#include "base/3d/geometry/Brep.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "base/misc/Log.h"
#include "base/misc/MathUtil.h"
#include "base/misc/Matrix4x4.h"
#include "base/misc/PointSet.h"

namespace brep_detail
{
// The hash coordinate: hundredths, rounded by truncation of c x 100 + 0.5; its low 32 bits count.
inline uint32_t hashCoordinate(float c)
{
    const double scaled = double(c) * 100.0 + 0.5;
    // Values an integer cannot hold (and not-a-number) all land in one bucket instead of being
    // converted with undefined results.
    if (!(std::fabs(scaled) < 9.0e18))
        return 0;
    return static_cast<uint32_t>(static_cast<int64_t>(scaled));
}

Vector3 positionOf(const BrepPoint& p)
{
    return Vector3(p.x, p.y, p.z);
}
}

Brep::Brep(uint32_t pointCount, const float* positions, uint32_t attributeCount, const float* attributes,
           uint32_t triangleCount, const BrepTriangleInput* triangles, bool hasTriangleBounds, bool weldPoints,
           const BrepPointPayload* payloadA, const BrepPointPayload* payloadB, const uint8_t* payloadC)
    : mHasTriangleBounds(hasTriangleBounds), mWeldPoints(weldPoints), mHasAttributes(attributeCount != 0)
{
    // Points and vertices grow together here: point k is the position of vertex k.
    std::vector<uint16_t> map(pointCount, NONE);
    for (uint32_t i = 0; i < pointCount; ++i)
    {
        const float* p = positions + 3 * size_t(i);
        if (mWeldPoints)
        {
            const uint16_t found = mWeldGrid.find(mPoints, p[0], p[1], p[2]);
            if (found != NONE)
            {
                map[i] = found;
                continue;
            }
        }
        const uint16_t k = static_cast<uint16_t>(mVertices.size());
        map[i] = k;
        BrepPoint point;
        point.x = p[0];
        point.y = p[1];
        point.z = p[2];
        point.firstVertex = k;
        mPoints.push_back(point);
        if (payloadA != nullptr)
            mPayloadA.push_back(payloadA[i]);
        if (payloadB != nullptr)
            mPayloadB.push_back(payloadB[i]);
        if (payloadC != nullptr)
            mPayloadC.push_back(payloadC[i]);
        if (mWeldPoints)
            mWeldGrid.insert(mPoints, k);
        BrepVertex vertex;
        vertex.point = k;
        vertex.sourceIndex = static_cast<uint16_t>(i);
        mVertices.push_back(vertex);
    }
    mAttributes.resize(attributeCount);
    for (uint32_t i = 0; i < attributeCount; ++i)
    {
        const float* a = attributes + 5 * size_t(i);
        BrepCornerAttribute& attribute = mAttributes[i];
        attribute.normal[0] = a[0];
        attribute.normal[1] = a[1];
        attribute.normal[2] = a[2];
        attribute.u = a[3];
        attribute.v = a[4];
    }
    if (!buildTopology(triangles, triangleCount, map, pointCount, attributeCount))
    {
        clearAll();
        return;
    }
    if (mHasAttributes)
        mergeEqualAttributes();
    compact();
    labelComponents();
}

Brep::Brep(const Brep& other)
    : RefCounted(), mWeldGrid(other.mWeldGrid), mPoints(other.mPoints), mPayloadA(other.mPayloadA),
      mPayloadB(other.mPayloadB), mPayloadC(other.mPayloadC), mVertices(other.mVertices),
      mTriangles(other.mTriangles), mTriangleBounds(other.mTriangleBounds), mAttributes(other.mAttributes),
      mNumComponents(other.mNumComponents), mHasTriangleBounds(other.mHasTriangleBounds),
      mWeldPoints(other.mWeldPoints), mHasAttributes(other.mHasAttributes)
{
}

void Brep::clearAll()
{
    mWeldGrid.clear();
    mPoints.clear();
    mPayloadA.clear();
    mPayloadB.clear();
    mPayloadC.clear();
    mVertices.clear();
    mTriangles.clear();
    mTriangleBounds.clear();
    mAttributes.clear();
    mNumComponents = 0;
}

bool Brep::buildTopology(const BrepTriangleInput* triangles, uint32_t triangleCount,
                         const std::vector<uint16_t>& map, uint32_t pointCount, uint32_t attributeCount)
{
    mTriangles.resize(triangleCount);
    if (mHasTriangleBounds)
        mTriangleBounds.resize(triangleCount);
    // Directed edges keyed by (end vertex, start vertex).
    std::unordered_map<uint32_t, int32_t> edges;
    edges.reserve(size_t(triangleCount) * 3);
    for (uint32_t f = 0; f < triangleCount; ++f)
    {
        const BrepTriangleInput& input = triangles[f];
        BrepTriangle& face = mTriangles[f];
        face.header.flags = FLAG_COMPONENT_MASK;
        face.header.type = input.type;
        face.header.convexPartMask = input.convexPartMask;
        for (uint32_t j = 0; j < 3; ++j)
        {
            const uint16_t attribute = mHasAttributes ? input.attribute[j] : NONE;
            if (input.point[j] >= pointCount || (mHasAttributes && attribute >= attributeCount))
            {
                Log::getInstance().printError("Topology: Mesh references a missing point or attribute\n");
                return false;
            }
        }
        for (uint32_t j = 0; j < 3; ++j)
        {
            BrepHalfEdge& halfEdge = face.halfEdges[j];
            halfEdge.vertex = map[input.point[j]];
            halfEdge.attribute = mHasAttributes ? input.attribute[j] : NONE;
            halfEdge.twin = -1;
            addUse(halfEdge.attribute);
            const uint32_t start = map[input.point[(j + 2) % 3]];
            const uint32_t key = (uint32_t(halfEdge.vertex) << 16) | start;
            if (!edges.emplace(key, int32_t(4 * f + j + 1)).second)
            {
                Log::getInstance().printError("Topology: Mesh contains non-manifold edges\n");
                return false;
            }
        }
        updateTriangleBounds(f);
    }
    for (uint32_t f = 0; f < triangleCount; ++f)
    {
        for (uint32_t h = 4 * f + 1; h <= 4 * f + 3; ++h)
        {
            BrepHalfEdge& halfEdge = getHalfEdge(h);
            const uint16_t start = getStartVertex(h);
            const auto found = edges.find((uint32_t(start) << 16) | halfEdge.vertex);
            if (found != edges.end())
                halfEdge.twin = found->second;
            // Border half-edges win, so that rotation from the registered one meets every face.
            BrepVertex& vertex = mVertices[start];
            if (vertex.halfEdge == -1 || halfEdge.twin == -1)
                vertex.halfEdge = int32_t(h);
        }
    }
    return true;
}

uint32_t BrepWeldGrid::getBucket(float x, float y, float z)
{
    using brep_detail::hashCoordinate;
    const uint32_t key =
        (hashCoordinate(x) * 73856093u) ^ (hashCoordinate(y) * 19349663u) ^ (hashCoordinate(z) * 83492791u);
    return key % NUM_BUCKETS;
}

uint16_t BrepWeldGrid::find(const std::vector<BrepPoint>& points, float x, float y, float z) const
{
    if (mBuckets.empty())
        return Brep::NONE;
    for (uint16_t index : mBuckets[getBucket(x, y, z)])
    {
        const BrepPoint& p = points[index];
        if (p.x == x && p.y == y && p.z == z)
            return index;
    }
    return Brep::NONE;
}

void BrepWeldGrid::insert(const std::vector<BrepPoint>& points, uint16_t point)
{
    if (mBuckets.empty())
        mBuckets.resize(NUM_BUCKETS);
    const BrepPoint& p = points[point];
    mBuckets[getBucket(p.x, p.y, p.z)].push_back(point);
}

void BrepWeldGrid::remove(const std::vector<BrepPoint>& points, uint16_t point)
{
    if (mBuckets.empty())
        return;
    const BrepPoint& p = points[point];
    std::vector<uint16_t>& bucket = mBuckets[getBucket(p.x, p.y, p.z)];
    const auto found = std::find(bucket.begin(), bucket.end(), point);
    if (found != bucket.end())
    {
        *found = bucket.back();
        bucket.pop_back();
    }
}

uint16_t Brep::addPoint(const Vector3& position)
{
    if (mWeldPoints)
    {
        const uint16_t found = mWeldGrid.find(mPoints, position.x, position.y, position.z);
        if (found != NONE)
            return found;
    }
    BrepPoint point;
    point.x = position.x;
    point.y = position.y;
    point.z = position.z;
    mPoints.push_back(point);
    // Payload arrays stay one record per point.
    if (!mPayloadA.empty())
        mPayloadA.emplace_back();
    if (!mPayloadB.empty())
        mPayloadB.emplace_back();
    if (!mPayloadC.empty())
        mPayloadC.push_back(0);
    const uint16_t index = static_cast<uint16_t>(mPoints.size() - 1);
    if (mWeldPoints)
        mWeldGrid.insert(mPoints, index);
    return index;
}

void Brep::updateTriangleBounds(uint32_t triangle)
{
    if (!mHasTriangleBounds || triangle >= mTriangles.size() || triangle >= mTriangleBounds.size())
        return;
    float lo[3] = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    float hi[3] = {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    for (const BrepHalfEdge& halfEdge : mTriangles[triangle].halfEdges)
    {
        const BrepPoint& p = mPoints[mVertices[halfEdge.vertex].point];
        const float c[3] = {p.x, p.y, p.z};
        for (int k = 0; k < 3; ++k)
        {
            lo[k] = std::min(lo[k], c[k]);
            hi[k] = std::max(hi[k], c[k]);
        }
    }
    BrepTriangleBounds& bounds = mTriangleBounds[triangle];
    for (int k = 0; k < 3; ++k)
    {
        lo[k] -= 0.0005f;
        hi[k] += 0.0005f;
        bounds.halfExtents[k] = (hi[k] - lo[k]) * 0.5f;
        bounds.center[k] = (hi[k] + lo[k]) * 0.5f;
    }
}

void Brep::addUse(uint16_t attribute)
{
    if (attribute != NONE)
        ++mAttributes[attribute].useCount;
}

void Brep::removeUse(uint16_t attribute)
{
    if (attribute != NONE)
        --mAttributes[attribute].useCount;
}

uint16_t Brep::addBlendedAttribute(uint16_t a, uint16_t b, float t)
{
    if (!mHasAttributes)
        return NONE;
    // A corner without an attribute in a representation with attributes takes the other one's.
    if (a == NONE)
        a = b;
    if (b == NONE)
        b = a;
    if (a == NONE)
        return NONE;
    const BrepCornerAttribute& first = mAttributes[a];
    const BrepCornerAttribute& second = mAttributes[b];
    Vector3 normal;
    MathUtil::lerpVector3(normal, t, Vector3(first.normal[0], first.normal[1], first.normal[2]),
                          Vector3(second.normal[0], second.normal[1], second.normal[2]));
    normal.normalize();
    Vector2 uv;
    MathUtil::lerpVector2(uv, t, Vector2(first.u, first.v), Vector2(second.u, second.v));
    BrepCornerAttribute blended;
    blended.normal[0] = normal.x;
    blended.normal[1] = normal.y;
    blended.normal[2] = normal.z;
    blended.u = uv.x;
    blended.v = uv.y;
    blended.useCount = 0;
    mAttributes.push_back(blended);
    return static_cast<uint16_t>(mAttributes.size() - 1);
}

uint32_t Brep::appendZeroTriangles(uint32_t count)
{
    const uint32_t first = static_cast<uint32_t>(mTriangles.size());
    mTriangles.resize(size_t(first) + count, BrepTriangle{BrepTriangleHeader{}, {}});
    for (uint32_t f = first; f < first + count; ++f)
    {
        mTriangles[f].header = BrepTriangleHeader{};
        for (BrepHalfEdge& halfEdge : mTriangles[f].halfEdges)
            halfEdge = BrepHalfEdge{0, 0, 0};
    }
    // Bounds stay one record per face, so that a later update never reaches past the array.
    if (mHasTriangleBounds)
    {
        if (mTriangleBounds.size() < mTriangles.size())
            mTriangleBounds.resize(mTriangles.size());
        for (uint32_t f = first; f < first + count; ++f)
            mTriangleBounds[f] = BrepTriangleBounds{};
    }
    return first;
}

uint16_t Brep::appendVertex(uint16_t point, uint16_t sourceIndex, int32_t halfEdge)
{
    const uint16_t n = static_cast<uint16_t>(mVertices.size());
    BrepVertex vertex;
    vertex.point = point;
    vertex.nextAtPoint = mPoints[point].firstVertex;
    vertex.halfEdge = halfEdge;
    vertex.sourceIndex = sourceIndex;
    mVertices.push_back(vertex);
    mPoints[point].firstVertex = n;
    return n;
}

uint16_t Brep::splitVertex(uint32_t a, uint32_t b, uint16_t sourceIndex)
{
    const uint16_t v = getStartVertex(a);
    if (a == b)
    {
        const BrepPoint& p = mPoints[mVertices[v].point];
        const float position[3] = {p.x, p.y, p.z};
        return splitEdge(a, position, sourceIndex);
    }
    const int32_t e = getHalfEdge(b).twin;
    const uint32_t f1 = appendZeroTriangles(e != -1 ? 2 : 1);
    const uint32_t h1 = 4 * f1 + 1;
    const uint32_t h2 = 4 * f1 + 2;
    const uint32_t h3 = 4 * f1 + 3;

    const BrepPoint& vp = mPoints[mVertices[v].point];
    const uint16_t point = addPoint(Vector3(vp.x, vp.y, vp.z));
    const uint16_t n = appendVertex(point, sourceIndex, -1);

    const uint32_t pa = prev(a);
    const uint16_t attributeBefore = getHalfEdge(pa).attribute;
    getHalfEdge(h1) = getHalfEdge(a);
    getHalfEdge(h2) = BrepHalfEdge{n, attributeBefore, int32_t(a)};
    getHalfEdge(h3) = BrepHalfEdge{v, attributeBefore, -1};
    addUse(getHalfEdge(h1).attribute);
    addUse(getHalfEdge(h2).attribute);
    addUse(getHalfEdge(h3).attribute);

    mVertices[n].halfEdge = int32_t(h3);
    if (mVertices[v].halfEdge == int32_t(a))
        mVertices[v].halfEdge = int32_t(h1);

    getHalfEdge(pa).vertex = n;
    const int32_t oldTwin = getHalfEdge(a).twin;
    if (oldTwin != -1)
        getHalfEdge(uint32_t(oldTwin)).twin = int32_t(h1);
    getHalfEdge(a).twin = int32_t(h2);

    // The faces from a forward up to b move to n.
    int32_t cur = int32_t(a);
    do
    {
        if (mVertices[v].halfEdge == cur)
            mVertices[v].halfEdge = int32_t(h1);
        const uint32_t w = prev(uint32_t(cur));
        getHalfEdge(w).vertex = n;
        cur = getHalfEdge(w).twin;
    } while (cur != int32_t(b) && cur != -1);
    const bool reachedBorder = cur == -1;

    if (e == -1)
    {
        updateTriangleBounds(f1);
        return n;
    }

    const uint32_t h5 = 4 * f1 + 5;
    const uint32_t h6 = 4 * f1 + 6;
    const uint32_t h7 = 4 * f1 + 7;
    const uint32_t ue = uint32_t(e);
    const uint16_t attributeE = getHalfEdge(ue).attribute;
    const BrepHalfEdge& beforeE = getHalfEdge(prev(ue));
    getHalfEdge(h7) = BrepHalfEdge{beforeE.vertex, beforeE.attribute, e};
    getHalfEdge(h5) = BrepHalfEdge{v, attributeE, int32_t(b)};
    getHalfEdge(h6) = BrepHalfEdge{n, attributeE, int32_t(h3)};
    addUse(getHalfEdge(h5).attribute);
    addUse(getHalfEdge(h6).attribute);
    addUse(getHalfEdge(h7).attribute);
    getHalfEdge(b).twin = int32_t(h5);
    getHalfEdge(ue).vertex = n;
    getHalfEdge(ue).twin = int32_t(h7);

    if (reachedBorder)
    {
        // The run passes through the border gap: the faces from the border back to b move too,
        // and the border with them. n then registers the border half-edge that the walk ends at,
        // so that rotation from it meets all of n's faces (h3 has a twin now).
        int32_t in = e;
        do
        {
            getHalfEdge(uint32_t(in)).vertex = n;
            const uint32_t out = next(uint32_t(in));
            if (mVertices[v].halfEdge == int32_t(out))
                mVertices[v].halfEdge = int32_t(h1);
            in = getHalfEdge(out).twin;
            if (in == -1)
                mVertices[n].halfEdge = int32_t(out);
        } while (in != -1);
    }
    getHalfEdge(h3).twin = int32_t(h6);
    updateTriangleBounds(f1);
    updateTriangleBounds(f1 + 1);
    return n;
}

uint16_t Brep::splitEdgeAtMidpoint(uint32_t h, uint16_t sourceIndex)
{
    const uint32_t p = prev(h);
    const uint32_t x = next(h);
    const uint16_t s = getHalfEdge(p).vertex;
    const uint16_t t = getHalfEdge(h).vertex;
    const uint16_t o = getHalfEdge(x).vertex;
    const int32_t e = getHalfEdge(h).twin;
    const uint16_t attributeH = getHalfEdge(h).attribute;
    const uint16_t attributeP = getHalfEdge(p).attribute;

    const uint32_t f1 = appendZeroTriangles(e != -1 ? 2 : 1);
    const uint32_t h1 = 4 * f1 + 1;
    const uint32_t h2 = 4 * f1 + 2;
    const uint32_t h3 = 4 * f1 + 3;

    const BrepPoint& ps = mPoints[mVertices[s].point];
    const BrepPoint& pt = mPoints[mVertices[t].point];
    const float mx = ps.x + (pt.x - ps.x) * 0.5f;
    const float my = ps.y + (pt.y - ps.y) * 0.5f;
    const float mz = ps.z + (pt.z - ps.z) * 0.5f;
    const uint16_t point = addPoint(Vector3(mx, my, mz));
    const uint16_t n = appendVertex(point, sourceIndex, -1);

    const uint16_t m1 = addBlendedAttribute(attributeP, attributeH, 0.5f);

    const BrepHalfEdge oldP = getHalfEdge(p);
    getHalfEdge(h1) = BrepHalfEdge{n, m1, -1};
    getHalfEdge(h2) = BrepHalfEdge{o, getHalfEdge(x).attribute, int32_t(p)};
    getHalfEdge(h3) = oldP;
    getHalfEdge(p) = BrepHalfEdge{n, m1, int32_t(h2)};
    addUse(m1);
    addUse(m1);
    addUse(getHalfEdge(x).attribute);

    if (oldP.twin != -1)
        getHalfEdge(uint32_t(oldP.twin)).twin = int32_t(h3);
    else
        mVertices[o].halfEdge = int32_t(h3);

    mVertices[n].halfEdge = int32_t(h);
    if (mVertices[s].halfEdge == int32_t(h))
        mVertices[s].halfEdge = int32_t(h1);

    getHalfEdge(h1).twin = e;
    if (e == -1)
    {
        updateTriangleBounds(h >> 2);
        updateTriangleBounds(f1);
        return n;
    }

    const uint32_t ue = uint32_t(e);
    const uint32_t q = prev(ue);
    const uint32_t y = next(ue);
    const uint16_t o2 = getHalfEdge(y).vertex;
    // Both sides share their corner attributes: one new attribute serves both.
    const uint16_t m2 = getHalfEdge(q).attribute == attributeH && getHalfEdge(ue).attribute == attributeP
                            ? m1
                            : addBlendedAttribute(getHalfEdge(q).attribute, getHalfEdge(ue).attribute, 0.5f);

    const uint32_t h5 = 4 * f1 + 5;
    const uint32_t h6 = 4 * f1 + 6;
    const uint32_t h7 = 4 * f1 + 7;
    const BrepHalfEdge oldQ = getHalfEdge(q);
    getHalfEdge(h5) = BrepHalfEdge{n, m2, int32_t(h)};
    getHalfEdge(h6) = BrepHalfEdge{o2, getHalfEdge(y).attribute, int32_t(q)};
    getHalfEdge(h7) = oldQ;
    getHalfEdge(q) = BrepHalfEdge{n, m2, int32_t(h6)};
    addUse(m2);
    addUse(m2);
    addUse(getHalfEdge(y).attribute);

    getHalfEdge(ue).twin = int32_t(h1);
    if (oldQ.twin != -1)
        getHalfEdge(uint32_t(oldQ.twin)).twin = int32_t(h7);
    else
        mVertices[o2].halfEdge = int32_t(h7);
    if (mVertices[t].halfEdge == e)
        mVertices[t].halfEdge = int32_t(h5);
    getHalfEdge(h).twin = int32_t(h5);

    updateTriangleBounds(h >> 2);
    updateTriangleBounds(ue >> 2);
    updateTriangleBounds(f1);
    updateTriangleBounds(f1 + 1);
    return n;
}

uint16_t Brep::splitEdge(uint32_t h, const float position[3], uint16_t sourceIndex)
{
    const uint32_t p = prev(h);
    const uint32_t x = next(h);
    const uint16_t t = getHalfEdge(h).vertex;
    const int32_t e = getHalfEdge(h).twin;
    const uint16_t attributeH = getHalfEdge(h).attribute;
    const uint16_t attributeP = getHalfEdge(p).attribute;
    const uint32_t f = static_cast<uint32_t>(mTriangles.size());

    const uint16_t point = addPoint(Vector3(position[0], position[1], position[2]));
    const uint16_t n = appendVertex(point, sourceIndex, int32_t(4 * f + 1));
    const uint16_t m1 = addBlendedAttribute(attributeP, attributeP, 0.0f);

    BrepTriangle face = mTriangles[h >> 2];
    const BrepHalfEdge oldX = getHalfEdge(x);
    face.halfEdges[0] = BrepHalfEdge{t, attributeH, e != -1 ? int32_t(4 * f + 5) : -1};
    face.halfEdges[1] = oldX;
    face.halfEdges[2] = BrepHalfEdge{n, m1, int32_t(x)};

    if (oldX.twin != -1)
        getHalfEdge(uint32_t(oldX.twin)).twin = int32_t(4 * f + 2);
    if (mVertices[t].halfEdge == int32_t(x))
        mVertices[t].halfEdge = int32_t(4 * f + 2);

    getHalfEdge(h).vertex = n;
    getHalfEdge(h).attribute = m1;
    getHalfEdge(x).twin = int32_t(4 * f + 3);
    if (mHasAttributes)
    {
        addUse(m1);
        addUse(m1);
        addUse(oldX.attribute);
    }

    mTriangles.push_back(face);
    if (mHasTriangleBounds)
    {
        if (mTriangleBounds.size() < mTriangles.size())
            mTriangleBounds.resize(mTriangles.size());
        mTriangleBounds[f] = BrepTriangleBounds{};
        updateTriangleBounds(h >> 2);
        updateTriangleBounds(f);
    }
    if (e == -1)
        return n;

    const uint32_t ue = uint32_t(e);
    const uint32_t q = prev(ue);
    const uint32_t y = next(ue);
    const uint16_t o2 = getHalfEdge(y).vertex;
    uint16_t m2 = m1;
    if (!(getHalfEdge(q).attribute == attributeH && getHalfEdge(ue).attribute == attributeP))
        m2 = addBlendedAttribute(getHalfEdge(ue).attribute, getHalfEdge(ue).attribute, 1.0f);

    BrepTriangle other = mTriangles[ue >> 2];
    const BrepHalfEdge oldQ = getHalfEdge(q);
    other.halfEdges[0] = BrepHalfEdge{n, m2, int32_t(4 * f + 1)};
    other.halfEdges[1] = BrepHalfEdge{o2, getHalfEdge(y).attribute, int32_t(q)};
    other.halfEdges[2] = oldQ;

    if (oldQ.twin != -1)
        getHalfEdge(uint32_t(oldQ.twin)).twin = int32_t(4 * f + 7);
    if (mVertices[t].halfEdge == e)
        mVertices[t].halfEdge = int32_t(4 * f + 5);
    if (mVertices[o2].halfEdge == int32_t(q))
        mVertices[o2].halfEdge = int32_t(4 * f + 7);

    getHalfEdge(q) = BrepHalfEdge{n, m2, int32_t(4 * f + 6)};
    if (mHasAttributes)
    {
        addUse(m2);
        addUse(m2);
        addUse(getHalfEdge(y).attribute);
    }

    mTriangles.push_back(other);
    if (mHasTriangleBounds)
    {
        if (mTriangleBounds.size() < mTriangles.size())
            mTriangleBounds.resize(mTriangles.size());
        mTriangleBounds[f + 1] = BrepTriangleBounds{};
        updateTriangleBounds(ue >> 2);
        updateTriangleBounds(f + 1);
    }
    return n;
}

void Brep::flipEdge(uint32_t h)
{
    const uint32_t x = next(h);
    const uint32_t d = uint32_t(getHalfEdge(h).twin);
    const uint32_t y = next(d);
    const uint16_t vh = getHalfEdge(h).vertex;
    const uint16_t vd = getHalfEdge(d).vertex;

    if (mVertices[vh].halfEdge == int32_t(x) || mVertices[vh].halfEdge == int32_t(d))
        mVertices[vh].halfEdge = int32_t(d);
    if (mVertices[vd].halfEdge == int32_t(y) || mVertices[vd].halfEdge == int32_t(h))
        mVertices[vd].halfEdge = int32_t(h);

    const BrepHalfEdge oldX = getHalfEdge(x);
    const BrepHalfEdge oldY = getHalfEdge(y);
    getHalfEdge(h).vertex = oldY.vertex;
    getHalfEdge(h).twin = oldY.twin;
    if (oldY.twin != -1)
        getHalfEdge(uint32_t(oldY.twin)).twin = int32_t(h);
    getHalfEdge(d).vertex = oldX.vertex;
    getHalfEdge(d).twin = oldX.twin;
    if (oldX.twin != -1)
        getHalfEdge(uint32_t(oldX.twin)).twin = int32_t(d);

    if (mHasAttributes)
    {
        removeUse(getHalfEdge(h).attribute);
        getHalfEdge(h).attribute = oldY.attribute;
        addUse(oldY.attribute);
        removeUse(getHalfEdge(d).attribute);
        getHalfEdge(d).attribute = oldX.attribute;
        addUse(oldX.attribute);
    }

    getHalfEdge(x).twin = int32_t(y);
    getHalfEdge(y).twin = int32_t(x);
    updateTriangleBounds(h >> 2);
    updateTriangleBounds(d >> 2);
}

void Brep::removeVertex(uint16_t v)
{
    const uint16_t last = static_cast<uint16_t>(mVertices.size() - 1);
    const uint16_t point = mVertices[v].point;
    if (point != NONE)
    {
        uint16_t* link = &mPoints[point].firstVertex;
        while (*link != NONE && *link != v)
            link = &mVertices[*link].nextAtPoint;
        if (*link == v)
            *link = mVertices[v].nextAtPoint;
    }
    if (v != last)
    {
        const BrepVertex moved = mVertices[last];
        if (moved.point != NONE)
        {
            uint16_t* link = &mPoints[moved.point].firstVertex;
            while (*link != NONE && *link != last)
                link = &mVertices[*link].nextAtPoint;
            if (*link == last)
                *link = v;
        }
        if (moved.halfEdge != -1)
        {
            const int32_t start = moved.halfEdge;
            int32_t cur = start;
            do
            {
                const uint32_t incoming = prev(uint32_t(cur));
                getHalfEdge(incoming).vertex = v;
                cur = getHalfEdge(incoming).twin;
            } while (cur != start && cur != -1);
        }
        mVertices[v] = moved;
    }
    mVertices.pop_back();
}

void Brep::removeFace(uint32_t f)
{
    const uint32_t last = static_cast<uint32_t>(mTriangles.size() - 1);
    const bool bounds = mHasTriangleBounds && mTriangleBounds.size() == mTriangles.size();
    if ((mTriangles[last].header.flags & FLAG_DELETED) != 0 || f == last)
    {
        mTriangles.pop_back();
        if (bounds)
            mTriangleBounds.pop_back();
        return;
    }
    mTriangles[f] = mTriangles[last];
    // Bounds travel with their triangle, so that a moved triangle is never culled by another's box.
    if (bounds)
        mTriangleBounds[f] = mTriangleBounds[last];
    for (uint32_t j = 1; j <= 3; ++j)
    {
        const uint32_t newNumber = 4 * f + j;
        const uint32_t oldNumber = 4 * last + j;
        BrepVertex& vertex = mVertices[getHalfEdge(newNumber).vertex];
        if (vertex.halfEdge == int32_t(next(oldNumber)))
            vertex.halfEdge = int32_t(next(newNumber));
        const int32_t twin = getHalfEdge(newNumber).twin;
        if (twin != -1)
            getHalfEdge(uint32_t(twin)).twin = int32_t(newNumber);
    }
    mTriangles.pop_back();
    if (bounds)
        mTriangleBounds.pop_back();
}

void Brep::mergeEqualAttributes()
{
    // Only neighbours in a vertex's fan are compared: equal records separated by a different one
    // stay apart, so a seam is never closed through a third corner.
    const auto equal = [](const BrepCornerAttribute& a, const BrepCornerAttribute& b) {
        return a.normal[0] == b.normal[0] && a.normal[1] == b.normal[1] && a.normal[2] == b.normal[2] && a.u == b.u &&
               a.v == b.v;
    };
    for (const BrepVertex& vertex : mVertices)
    {
        const int32_t f = vertex.halfEdge;
        if (f == -1)
            continue;
        uint32_t g = prev(uint32_t(f));
        int32_t h = getHalfEdge(g).twin;
        if (h == f)
            continue;
        while (h != -1)
        {
            const uint32_t l = prev(uint32_t(h));
            const uint16_t ag = getHalfEdge(g).attribute;
            const uint16_t al = getHalfEdge(l).attribute;
            if (ag != al && ag != NONE && al != NONE && equal(mAttributes[ag], mAttributes[al]))
            {
                addUse(ag);
                removeUse(al);
                getHalfEdge(l).attribute = ag;
            }
            g = l;
            h = getHalfEdge(l).twin;
            if (h == f)
                break;
        }
    }
}

bool Brep::isClosed() const
{
    for (const BrepVertex& vertex : mVertices)
    {
        if (vertex.halfEdge == -1 || getHalfEdge(uint32_t(vertex.halfEdge)).twin == -1)
            return false;
    }
    return true;
}

float Brep::computeVolume() const
{
    float sum = 0.0f;
    for (const BrepTriangle& triangle : mTriangles)
    {
        const BrepPoint& a = mPoints[mVertices[triangle.halfEdges[0].vertex].point];
        const BrepPoint& b = mPoints[mVertices[triangle.halfEdges[1].vertex].point];
        const BrepPoint& c = mPoints[mVertices[triangle.halfEdges[2].vertex].point];
        const float cx = b.y * c.z - b.z * c.y;
        const float cy = b.z * c.x - b.x * c.z;
        const float cz = b.x * c.y - b.y * c.x;
        sum += a.x * cx + a.y * cy + a.z * cz;
    }
    return sum / 6.0f;
}

void Brep::computeBounds(Vector3& outMin, Vector3& outMax) const
{
    outMin = Vector3(3.4028235e38f, 3.4028235e38f, 3.4028235e38f);
    outMax = Vector3(-3.4028235e38f, -3.4028235e38f, -3.4028235e38f);
    for (const BrepPoint& p : mPoints)
    {
        outMin.x = std::min(outMin.x, p.x);
        outMin.y = std::min(outMin.y, p.y);
        outMin.z = std::min(outMin.z, p.z);
        outMax.x = std::max(outMax.x, p.x);
        outMax.y = std::max(outMax.y, p.y);
        outMax.z = std::max(outMax.z, p.z);
    }
}

void Brep::labelComponents()
{
    for (BrepTriangle& triangle : mTriangles)
        triangle.header.flags = uint16_t((triangle.header.flags & ~FLAG_COMPONENT_MASK) | FLAG_COMPONENT_MASK);
    mNumComponents = 0;
    std::vector<uint32_t> stack;
    const auto unlabelled = [this](uint32_t t) {
        const uint16_t flags = mTriangles[t].header.flags;
        return (flags & FLAG_DELETED) == 0 && (flags & FLAG_COMPONENT_MASK) == FLAG_COMPONENT_MASK;
    };
    for (uint32_t t = 0; t < mTriangles.size(); ++t)
    {
        if (!unlabelled(t))
            continue;
        // Ids are 14 bits and 0x3FFF means none: past the last id the rest stays unlabelled, so an
        // id never runs into the deleted bit.
        if (mNumComponents >= MAX_COMPONENTS)
        {
            Log::getInstance().printError("Error: Brep has more than %u connected components.\n", MAX_COMPONENTS);
            return;
        }
        const uint16_t id = static_cast<uint16_t>(mNumComponents++);
        stack.push_back(t);
        while (!stack.empty())
        {
            const uint32_t current = stack.back();
            stack.pop_back();
            uint16_t& flags = mTriangles[current].header.flags;
            flags = uint16_t((flags & ~FLAG_COMPONENT_MASK) | id);
            for (const BrepHalfEdge& halfEdge : mTriangles[current].halfEdges)
            {
                if (halfEdge.twin == -1)
                    continue;
                const uint32_t neighbour = uint32_t(halfEdge.twin) >> 2;
                if (unlabelled(neighbour))
                {
                    // Labelled on push, so that a triangle is never stacked twice.
                    uint16_t& nf = mTriangles[neighbour].header.flags;
                    nf = uint16_t((nf & ~FLAG_COMPONENT_MASK) | id);
                    stack.push_back(neighbour);
                }
            }
        }
    }
}

Brep* Brep::extractComponent(uint32_t componentId) const
{
    Brep* out = new Brep();
    out->mHasTriangleBounds = mHasTriangleBounds;
    out->mWeldPoints = mWeldPoints;
    out->mHasAttributes = mHasAttributes;
    out->mNumComponents = 1;
    std::vector<uint16_t> vertexMap(mVertices.size(), NONE);
    std::vector<uint16_t> attributeMap(mAttributes.size(), NONE);
    std::vector<int32_t> halfEdgeMap(mTriangles.size() * 4, -1);
    for (uint32_t t = 0; t < mTriangles.size(); ++t)
    {
        const BrepTriangle& source = mTriangles[t];
        if ((source.header.flags & FLAG_COMPONENT_MASK) != componentId || (source.header.flags & FLAG_DELETED) != 0)
            continue;
        const uint32_t nt = static_cast<uint32_t>(out->mTriangles.size());
        BrepTriangle triangle;
        triangle.header.flags = uint16_t(source.header.flags & 0x8000);
        triangle.header.type = source.header.type;
        triangle.header.convexPartMask = source.header.convexPartMask;
        out->mTriangles.push_back(triangle);
        for (uint32_t s = 1; s <= 3; ++s)
        {
            const uint32_t h = 4 * t + s;
            const uint32_t nh = 4 * nt + s;
            halfEdgeMap[h] = int32_t(nh);
            const BrepHalfEdge& halfEdge = getHalfEdge(h);
            uint16_t& v = vertexMap[halfEdge.vertex];
            if (v == NONE)
            {
                const BrepPoint& p = mPoints[mVertices[halfEdge.vertex].point];
                const uint16_t point = out->addPoint(Vector3(p.x, p.y, p.z));
                v = out->appendVertex(point, mVertices[halfEdge.vertex].sourceIndex, -1);
            }
            uint16_t attribute = NONE;
            if (mHasAttributes && halfEdge.attribute != NONE)
            {
                uint16_t& a = attributeMap[halfEdge.attribute];
                if (a == NONE)
                {
                    BrepCornerAttribute copy = mAttributes[halfEdge.attribute];
                    copy.useCount = 0;
                    out->mAttributes.push_back(copy);
                    a = static_cast<uint16_t>(out->mAttributes.size() - 1);
                }
                attribute = a;
                out->addUse(attribute);
            }
            BrepHalfEdge& nhe = out->getHalfEdge(nh);
            nhe.vertex = v;
            nhe.attribute = attribute;
            nhe.twin = -1;
            if (halfEdge.twin != -1 && halfEdgeMap[uint32_t(halfEdge.twin)] != -1)
            {
                const int32_t other = halfEdgeMap[uint32_t(halfEdge.twin)];
                nhe.twin = other;
                out->getHalfEdge(uint32_t(other)).twin = int32_t(nh);
            }
        }
        if (mHasTriangleBounds)
            out->mTriangleBounds.push_back(t < mTriangleBounds.size() ? mTriangleBounds[t] : BrepTriangleBounds{});
    }
    for (uint32_t t = 0; t < out->mTriangles.size(); ++t)
    {
        for (uint32_t h = 4 * t + 1; h <= 4 * t + 3; ++h)
        {
            BrepVertex& origin = out->mVertices[out->getStartVertex(h)];
            if (origin.halfEdge == -1 || out->getHalfEdge(h).twin == -1)
                origin.halfEdge = int32_t(h);
        }
    }
    return out;
}

void Brep::deleteTriangle(uint32_t triangle)
{
    BrepTriangle& t = mTriangles[triangle];
    t.header.flags |= FLAG_DELETED;
    for (uint32_t s = 1; s <= 3; ++s)
    {
        const uint32_t h = 4 * triangle + s;
        BrepHalfEdge& halfEdge = getHalfEdge(h);
        if (mHasAttributes)
            removeUse(halfEdge.attribute);
        if (halfEdge.twin != -1)
        {
            const uint32_t w = uint32_t(halfEdge.twin);
            getHalfEdge(w).twin = -1;
            mVertices[halfEdge.vertex].halfEdge = int32_t(w);
        }
    }
}

void Brep::compact()
{
    // Attributes: an unused record takes the last one in use. The moves are worked out on the
    // indices first and applied to the half-edges in one pass.
    if (!mAttributes.empty())
    {
        std::vector<uint16_t> origin(mAttributes.size());
        for (size_t i = 0; i < origin.size(); ++i)
            origin[i] = static_cast<uint16_t>(i);
        size_t i = 0;
        bool moved = false;
        while (i < mAttributes.size())
        {
            if (mAttributes[i].useCount != 0)
            {
                ++i;
                continue;
            }
            const size_t last = mAttributes.size() - 1;
            if (last != i && mAttributes[last].useCount != 0)
            {
                mAttributes[i] = mAttributes[last];
                origin[i] = origin[last];
                moved = true;
            }
            mAttributes.pop_back();
            origin.pop_back();
        }
        if (moved)
        {
            std::vector<uint16_t> remap(size_t(NONE) + 1, NONE);
            for (size_t k = 0; k < origin.size(); ++k)
                remap[origin[k]] = static_cast<uint16_t>(k);
            for (BrepTriangle& triangle : mTriangles)
            {
                for (BrepHalfEdge& halfEdge : triangle.halfEdges)
                {
                    if (halfEdge.attribute != NONE && remap[halfEdge.attribute] != NONE)
                        halfEdge.attribute = remap[halfEdge.attribute];
                }
            }
        }
    }
    // A vertex that registers a half-edge of a deleted triangle takes a live outgoing one (a border
    // one first) or none: otherwise it would name a triangle that is about to move or vanish.
    std::vector<uint8_t> dangling(mVertices.size(), 0);
    bool anyDangling = false;
    for (size_t v = 0; v < mVertices.size(); ++v)
    {
        const int32_t h = mVertices[v].halfEdge;
        if (h != -1 && (mTriangles[uint32_t(h) >> 2].header.flags & FLAG_DELETED) != 0)
        {
            dangling[v] = 1;
            mVertices[v].halfEdge = -1;
            anyDangling = true;
        }
    }
    if (anyDangling)
    {
        for (uint32_t t = 0; t < mTriangles.size(); ++t)
        {
            if ((mTriangles[t].header.flags & FLAG_DELETED) != 0)
                continue;
            for (uint32_t h = 4 * t + 1; h <= 4 * t + 3; ++h)
            {
                BrepVertex& origin = mVertices[getStartVertex(h)];
                if (dangling[getStartVertex(h)] != 0 && (origin.halfEdge == -1 || getHalfEdge(h).twin == -1))
                    origin.halfEdge = int32_t(h);
            }
        }
    }
    // Vertices without triangles.
    for (uint32_t v = 0; v < mVertices.size();)
    {
        if (mVertices[v].halfEdge == -1)
            removeVertex(static_cast<uint16_t>(v));
        else
            ++v;
    }
    // Points without vertices; their payload records and grid entries move with them.
    for (uint32_t p = 0; p < mPoints.size();)
    {
        if (mPoints[p].firstVertex != NONE)
        {
            ++p;
            continue;
        }
        const uint32_t last = static_cast<uint32_t>(mPoints.size() - 1);
        if (mWeldPoints)
            mWeldGrid.remove(mPoints, static_cast<uint16_t>(p));
        if (p != last)
        {
            for (uint16_t v = mPoints[last].firstVertex; v != NONE; v = mVertices[v].nextAtPoint)
                mVertices[v].point = static_cast<uint16_t>(p);
            if (mWeldPoints)
                mWeldGrid.remove(mPoints, static_cast<uint16_t>(last));
            mPoints[p] = mPoints[last];
            if (p < mPayloadA.size() && last < mPayloadA.size())
                mPayloadA[p] = mPayloadA[last];
            if (p < mPayloadB.size() && last < mPayloadB.size())
                mPayloadB[p] = mPayloadB[last];
            if (p < mPayloadC.size() && last < mPayloadC.size())
                mPayloadC[p] = mPayloadC[last];
            if (mWeldPoints)
                mWeldGrid.insert(mPoints, static_cast<uint16_t>(p));
        }
        mPoints.pop_back();
        if (mPayloadA.size() > mPoints.size())
            mPayloadA.pop_back();
        if (mPayloadB.size() > mPoints.size())
            mPayloadB.pop_back();
        if (mPayloadC.size() > mPoints.size())
            mPayloadC.pop_back();
    }
    // Deleted triangles.
    for (uint32_t t = 0; t < mTriangles.size();)
    {
        if ((mTriangles[t].header.flags & FLAG_DELETED) != 0)
            removeFace(t);
        else
            ++t;
    }
}

void MathUtil::computeOrientedBoundingBox(const Brep& brep, Matrix4x4& outMatrix, float outHalfExtents[3])
{
    // The count is the full 32-bit size of the point list: a narrower count would leave points out
    // of the box.
    const uint32_t count = brep.getNumPoints();
    PointSet set;
    set.coords.resize(3 * static_cast<size_t>(count));
    const BrepPoint* points = brep.getPoints();
    for (uint32_t i = 0; i < count; ++i)
    {
        float* p = set.getPoint(i);
        p[0] = points[i].x;
        p[1] = points[i].y;
        p[2] = points[i].z;
    }
    computeOrientedBoundingBox(std::move(set), outMatrix, outHalfExtents);
}
