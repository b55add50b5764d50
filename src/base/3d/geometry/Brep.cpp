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
           uint32_t triangleCount, const BrepTriangleInput* triangles, bool hasFaceBounds, bool weldPoints)
    : mHasFaceBounds(hasFaceBounds), mWeldPoints(weldPoints), mHasAttributes(attributeCount != 0)
{
    // Points and vertices grow together here: point k is the position of vertex k.
    std::vector<uint16_t> map(pointCount, NONE);
    for (uint32_t i = 0; i < pointCount; ++i)
    {
        const float* p = positions + 3 * size_t(i);
        if (mWeldPoints)
        {
            const uint16_t found = findPoint(p[0], p[1], p[2]);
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
        if (mWeldPoints)
            addPointToHash(k);
        BrepVertex vertex;
        vertex.point = k;
        vertex.tag = static_cast<uint16_t>(i);
        mVertices.push_back(vertex);
    }
    mAttributes.resize(attributeCount);
    for (uint32_t i = 0; i < attributeCount; ++i)
    {
        const float* a = attributes + 5 * size_t(i);
        BrepAttribute& attribute = mAttributes[i];
        attribute.normal[0] = a[0];
        attribute.normal[1] = a[1];
        attribute.normal[2] = a[2];
        attribute.u = a[3];
        attribute.v = a[4];
    }
    if (!buildTopology(triangles, triangleCount, map, pointCount, attributeCount))
    {
        mPointHash.clear();
        mPoints.clear();
        mVertices.clear();
        mFaces.clear();
        mFaceBounds.clear();
        mAttributes.clear();
    }
}

bool Brep::buildTopology(const BrepTriangleInput* triangles, uint32_t triangleCount,
                         const std::vector<uint16_t>& map, uint32_t pointCount, uint32_t attributeCount)
{
    mFaces.resize(triangleCount);
    if (mHasFaceBounds)
        mFaceBounds.resize(triangleCount);
    // Directed edges keyed by (end vertex, start vertex).
    std::unordered_map<uint32_t, int32_t> edges;
    edges.reserve(size_t(triangleCount) * 3);
    for (uint32_t f = 0; f < triangleCount; ++f)
    {
        const BrepTriangleInput& input = triangles[f];
        BrepFace& face = mFaces[f];
        face.header.flags = FLAG_COMPONENT_MASK;
        face.header.faceTag = input.faceTag;
        face.header.faceData = input.faceData;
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
        updateFaceBounds(f);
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

uint32_t Brep::getPointHashBucket(float x, float y, float z)
{
    using brep_detail::hashCoordinate;
    const uint32_t key =
        (hashCoordinate(x) * 73856093u) ^ (hashCoordinate(y) * 19349663u) ^ (hashCoordinate(z) * 83492791u);
    return key % POINT_HASH_BUCKETS;
}

uint16_t Brep::findPoint(float x, float y, float z) const
{
    if (mPointHash.empty())
        return NONE;
    for (uint16_t index : mPointHash[getPointHashBucket(x, y, z)])
    {
        const BrepPoint& p = mPoints[index];
        if (p.x == x && p.y == y && p.z == z)
            return index;
    }
    return NONE;
}

void Brep::addPointToHash(uint16_t point)
{
    if (mPointHash.empty())
        mPointHash.resize(POINT_HASH_BUCKETS);
    const BrepPoint& p = mPoints[point];
    mPointHash[getPointHashBucket(p.x, p.y, p.z)].push_back(point);
}

uint16_t Brep::findOrAddPoint(float x, float y, float z)
{
    if (mWeldPoints)
    {
        const uint16_t found = findPoint(x, y, z);
        if (found != NONE)
            return found;
    }
    BrepPoint point;
    point.x = x;
    point.y = y;
    point.z = z;
    mPoints.push_back(point);
    const uint16_t index = static_cast<uint16_t>(mPoints.size() - 1);
    if (mWeldPoints)
        addPointToHash(index);
    return index;
}

void Brep::updateFaceBounds(uint32_t face)
{
    if (!mHasFaceBounds || face >= mFaces.size() || face >= mFaceBounds.size())
        return;
    float lo[3] = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    float hi[3] = {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    for (const BrepHalfEdge& halfEdge : mFaces[face].halfEdges)
    {
        const BrepPoint& p = mPoints[mVertices[halfEdge.vertex].point];
        const float c[3] = {p.x, p.y, p.z};
        for (int k = 0; k < 3; ++k)
        {
            lo[k] = std::min(lo[k], c[k]);
            hi[k] = std::max(hi[k], c[k]);
        }
    }
    BrepFaceBounds& bounds = mFaceBounds[face];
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
    const BrepAttribute& first = mAttributes[a];
    const BrepAttribute& second = mAttributes[b];
    Vector3 normal;
    MathUtil::lerpVector3(normal, t, Vector3(first.normal[0], first.normal[1], first.normal[2]),
                          Vector3(second.normal[0], second.normal[1], second.normal[2]));
    normal.normalize();
    Vector2 uv;
    MathUtil::lerpVector2(uv, t, Vector2(first.u, first.v), Vector2(second.u, second.v));
    BrepAttribute blended;
    blended.normal[0] = normal.x;
    blended.normal[1] = normal.y;
    blended.normal[2] = normal.z;
    blended.u = uv.x;
    blended.v = uv.y;
    blended.useCount = 0;
    mAttributes.push_back(blended);
    return static_cast<uint16_t>(mAttributes.size() - 1);
}

uint32_t Brep::appendZeroFaces(uint32_t count)
{
    const uint32_t first = static_cast<uint32_t>(mFaces.size());
    mFaces.resize(size_t(first) + count, BrepFace{BrepFaceHeader{}, {}});
    for (uint32_t f = first; f < first + count; ++f)
    {
        mFaces[f].header = BrepFaceHeader{};
        for (BrepHalfEdge& halfEdge : mFaces[f].halfEdges)
            halfEdge = BrepHalfEdge{0, 0, 0};
    }
    // Bounds stay one record per face, so that a later update never reaches past the array.
    if (mHasFaceBounds)
    {
        if (mFaceBounds.size() < mFaces.size())
            mFaceBounds.resize(mFaces.size());
        for (uint32_t f = first; f < first + count; ++f)
            mFaceBounds[f] = BrepFaceBounds{};
    }
    return first;
}

uint16_t Brep::appendVertex(uint16_t point, uint16_t tag, int32_t halfEdge)
{
    const uint16_t n = static_cast<uint16_t>(mVertices.size());
    BrepVertex vertex;
    vertex.point = point;
    vertex.nextAtPoint = mPoints[point].firstVertex;
    vertex.halfEdge = halfEdge;
    vertex.tag = tag;
    mVertices.push_back(vertex);
    mPoints[point].firstVertex = n;
    return n;
}

uint16_t Brep::splitVertex(uint32_t a, uint32_t b, uint16_t tag)
{
    const uint16_t v = getStartVertex(a);
    if (a == b)
    {
        const BrepPoint& p = mPoints[mVertices[v].point];
        const float position[3] = {p.x, p.y, p.z};
        return splitEdge(a, position, tag);
    }
    const int32_t e = getHalfEdge(b).twin;
    const uint32_t f1 = appendZeroFaces(e != -1 ? 2 : 1);
    const uint32_t h1 = 4 * f1 + 1;
    const uint32_t h2 = 4 * f1 + 2;
    const uint32_t h3 = 4 * f1 + 3;

    const BrepPoint& vp = mPoints[mVertices[v].point];
    const uint16_t point = findOrAddPoint(vp.x, vp.y, vp.z);
    const uint16_t n = appendVertex(point, tag, -1);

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
        updateFaceBounds(f1);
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
    updateFaceBounds(f1);
    updateFaceBounds(f1 + 1);
    return n;
}

uint16_t Brep::splitEdgeAtMidpoint(uint32_t h, uint16_t tag)
{
    const uint32_t p = prev(h);
    const uint32_t x = next(h);
    const uint16_t s = getHalfEdge(p).vertex;
    const uint16_t t = getHalfEdge(h).vertex;
    const uint16_t o = getHalfEdge(x).vertex;
    const int32_t e = getHalfEdge(h).twin;
    const uint16_t attributeH = getHalfEdge(h).attribute;
    const uint16_t attributeP = getHalfEdge(p).attribute;

    const uint32_t f1 = appendZeroFaces(e != -1 ? 2 : 1);
    const uint32_t h1 = 4 * f1 + 1;
    const uint32_t h2 = 4 * f1 + 2;
    const uint32_t h3 = 4 * f1 + 3;

    const BrepPoint& ps = mPoints[mVertices[s].point];
    const BrepPoint& pt = mPoints[mVertices[t].point];
    const float mx = ps.x + (pt.x - ps.x) * 0.5f;
    const float my = ps.y + (pt.y - ps.y) * 0.5f;
    const float mz = ps.z + (pt.z - ps.z) * 0.5f;
    const uint16_t point = findOrAddPoint(mx, my, mz);
    const uint16_t n = appendVertex(point, tag, -1);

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
        updateFaceBounds(h >> 2);
        updateFaceBounds(f1);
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

    updateFaceBounds(h >> 2);
    updateFaceBounds(ue >> 2);
    updateFaceBounds(f1);
    updateFaceBounds(f1 + 1);
    return n;
}

uint16_t Brep::splitEdge(uint32_t h, const float position[3], uint16_t tag)
{
    const uint32_t p = prev(h);
    const uint32_t x = next(h);
    const uint16_t t = getHalfEdge(h).vertex;
    const int32_t e = getHalfEdge(h).twin;
    const uint16_t attributeH = getHalfEdge(h).attribute;
    const uint16_t attributeP = getHalfEdge(p).attribute;
    const uint32_t f = static_cast<uint32_t>(mFaces.size());

    const uint16_t point = findOrAddPoint(position[0], position[1], position[2]);
    const uint16_t n = appendVertex(point, tag, int32_t(4 * f + 1));
    const uint16_t m1 = addBlendedAttribute(attributeP, attributeP, 0.0f);

    BrepFace face = mFaces[h >> 2];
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

    mFaces.push_back(face);
    if (mHasFaceBounds)
    {
        if (mFaceBounds.size() < mFaces.size())
            mFaceBounds.resize(mFaces.size());
        mFaceBounds[f] = BrepFaceBounds{};
        updateFaceBounds(h >> 2);
        updateFaceBounds(f);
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

    BrepFace other = mFaces[ue >> 2];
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

    mFaces.push_back(other);
    if (mHasFaceBounds)
    {
        if (mFaceBounds.size() < mFaces.size())
            mFaceBounds.resize(mFaces.size());
        mFaceBounds[f + 1] = BrepFaceBounds{};
        updateFaceBounds(ue >> 2);
        updateFaceBounds(f + 1);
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
    updateFaceBounds(h >> 2);
    updateFaceBounds(d >> 2);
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
    const uint32_t last = static_cast<uint32_t>(mFaces.size() - 1);
    if ((mFaces[last].header.flags & FLAG_DELETED) != 0 || f == last)
    {
        mFaces.pop_back();
        return;
    }
    mFaces[f] = mFaces[last];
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
    mFaces.pop_back();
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
