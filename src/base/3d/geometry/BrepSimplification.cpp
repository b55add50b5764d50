#include "base/3d/geometry/BrepSimplification.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/3d/geometry/Brep.h"

namespace brep_simplification_detail
{
constexpr float INFINITE_COST = std::numeric_limits<float>::infinity();
// Costs above this are not trusted: single precision has run out.
constexpr float MAX_TRUSTED_COST = 16777216.0f;

inline Vector3 sub(const Vector3& a, const Vector3& b)
{
    return Vector3(a.x - b.x, a.y - b.y, a.z - b.z);
}

inline Vector3 cross(const Vector3& a, const Vector3& b)
{
    return Vector3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

inline float dot(const Vector3& a, const Vector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The plane through three points, normal (p2 - p1) x (p3 - p1) made unit length when it has one.
inline void planeFromPoints(float out[4], const Vector3& p1, const Vector3& p2, const Vector3& p3)
{
    Vector3 n = cross(sub(p2, p1), sub(p3, p1));
    n.normalize();
    out[0] = n.x;
    out[1] = n.y;
    out[2] = n.z;
    out[3] = -dot(n, p1);
}

struct Ring
{
    std::vector<Vector3> points;
    std::vector<float> planes; // four floats each
    std::vector<uint8_t> excluded;
};
}

// The simplification's working state over one representation. A friend of Brep: it moves points,
// rewrites payloads and relinks half-edges in place.
class BrepSimplifier
{
public:
    using Ring = brep_simplification_detail::Ring;

    explicit BrepSimplifier(Brep& brep) : mBrep(brep) {}

    int32_t twin(uint32_t h) const { return mBrep.getHalfEdge(h).twin; }
    uint16_t vertexOf(uint32_t h) const { return mBrep.getHalfEdge(h).vertex; }
    uint16_t startOf(uint32_t h) const { return mBrep.getHalfEdge(Brep::prev(h)).vertex; }
    int32_t first(uint16_t v) const { return mBrep.mVertices[v].halfEdge; }
    bool deleted(uint32_t h) const { return (mBrep.mTriangles[h >> 2].header.flags & Brep::FLAG_DELETED) != 0; }
    bool excluded(uint32_t h) const { return (mBrep.mTriangles[h >> 2].header.flags & Brep::FLAG_EXCLUDED) != 0; }
    bool isBorderVertex(uint16_t v) const
    {
        const int32_t h = first(v);
        return h != -1 && twin(uint32_t(h)) == -1;
    }
    bool locked(uint32_t h) const
    {
        return !mBrep.mHasAttributes && mBrep.getHalfEdge(h).attribute == LOCKED_HALF_EDGE;
    }
    Vector3 position(uint16_t v) const
    {
        const BrepPoint& p = mBrep.mPoints[mBrep.mVertices[v].point];
        return Vector3(p.x, p.y, p.z);
    }
    Quadric quadricA(uint16_t v) const { return toQuadric(mBrep.mPayloadA[mBrep.mVertices[v].point]); }
    Quadric quadricB(uint16_t v) const { return toQuadric(mBrep.mPayloadB[mBrep.mVertices[v].point]); }
    uint8_t borderBits(uint16_t v) const { return mBrep.mPayloadC[mBrep.mVertices[v].point]; }

    static Quadric toQuadric(const BrepPointPayload& payload)
    {
        Quadric q;
        std::copy(payload.values, payload.values + 16, q.m);
        return q;
    }

    // Payloads that are missing read as zero quadrics and no border bits.
    void ensurePayloads()
    {
        const size_t n = mBrep.mPoints.size();
        if (mBrep.mPayloadA.size() < n)
            mBrep.mPayloadA.resize(n);
        if (mBrep.mPayloadB.size() < n)
            mBrep.mPayloadB.resize(n);
        if (mBrep.mPayloadC.size() < n)
            mBrep.mPayloadC.resize(n, 0);
    }

    // Walks the faces around both ends of e as if it were collapsed. visit(g, l, vanishing) is
    // called per face: g the outgoing and l the incoming half-edge at the merged vertex, or, for one
    // of the faces on the edge, the two half-edges other than e and t. Returns the last incoming
    // half-edge used (its start closes the ring).
    template <typename Visit>
    int32_t walkMergedRing(uint32_t e, Visit&& visit) const
    {
        const int32_t t = twin(e);
        int32_t f = int32_t(e);
        int32_t b = t;
        if (t != -1 && isBorderVertex(startOf(e)))
            std::swap(f, b);
        int32_t g0 = first(vertexOf(uint32_t(f)));
        if (g0 == -1)
            return -1;
        if (g0 == b)
            g0 = twin(Brep::prev(uint32_t(g0)));
        if (g0 == -1)
            return -1;
        int32_t g = g0;
        int32_t lastL = -1;
        // A bound on the walk in case a damaged fan never closes.
        size_t guard = mBrep.mTriangles.size() * 3 + 8;
        do
        {
            uint32_t l = Brep::prev(uint32_t(g));
            if (int32_t(l) == f || int32_t(l) == b)
            {
                visit(uint32_t(Brep::next(l)), Brep::prev(l), true);
                l = Brep::prev(l);
            }
            else
            {
                visit(uint32_t(g), l, false);
            }
            lastL = int32_t(l);
            g = twin(l);
        } while (g != g0 && g != -1 && --guard != 0);
        return lastL;
    }

    uint32_t countRingFaces(uint32_t e) const
    {
        uint32_t count = 0;
        walkMergedRing(e, [&](uint32_t g, uint32_t, bool vanishing) {
            if (!vanishing && !excluded(g))
                ++count;
        });
        return count;
    }

    void collectCollapseRing(uint32_t e, Ring& ring) const
    {
        ring.points.clear();
        ring.planes.clear();
        ring.excluded.clear();
        const int32_t lastL = walkMergedRing(e, [&](uint32_t g, uint32_t, bool vanishing) {
            if (vanishing)
                return;
            ring.points.push_back(position(vertexOf(g)));
            appendFacePlane(g, ring);
        });
        if (lastL != -1)
            ring.points.push_back(position(vertexOf(Brep::prev(uint32_t(lastL)))));
    }

    void appendFacePlane(uint32_t h, Ring& ring) const
    {
        const uint32_t face = h >> 2;
        float plane[4];
        brep_simplification_detail::planeFromPoints(plane, position(vertexOf(4 * face + 1)),
                                                    position(vertexOf(4 * face + 2)),
                                                    position(vertexOf(4 * face + 3)));
        ring.planes.insert(ring.planes.end(), plane, plane + 4);
        ring.excluded.push_back(excluded(h) ? 1 : 0);
    }

    // The constraint planes of the edge: s's bits at s, then r's other bits at r.
    uint32_t constraintPlanes(uint32_t e, std::vector<float>& planes) const
    {
        const uint16_t s = startOf(e);
        const uint16_t r = vertexOf(e);
        const uint8_t sBits = borderBits(s);
        uint32_t count = BrepSimplifierSteps::addBorderConstraintPlanes(planes, sBits, position(s));
        count += BrepSimplifierSteps::addBorderConstraintPlanes(planes, uint8_t(borderBits(r) & ~sBits), position(r));
        return count;
    }

    bool hasDuplicateEdge(uint32_t e) const
    {
        const uint16_t s = startOf(e);
        const uint16_t r = vertexOf(e);
        const int32_t start = first(s);
        if (start == -1)
            return false;
        int32_t g = start;
        size_t guard = mBrep.mTriangles.size() * 3 + 8;
        do
        {
            if (g != int32_t(e) && vertexOf(uint32_t(g)) == r && !deleted(uint32_t(g)))
                return true;
            g = twin(Brep::prev(uint32_t(g)));
        } while (g != start && g != -1 && --guard != 0);
        return false;
    }

    void computeCollapseCost(uint32_t e, int maxValence)
    {
        using namespace brep_simplification_detail;
        if (deleted(e))
            return;
        const int32_t t = twin(e);
        const uint16_t s = startOf(e);
        const uint16_t r = vertexOf(e);
        if (t != -1 && r < s)
            return;
        if (locked(e))
            return;
        if (isBorderVertex(s) && isBorderVertex(r) && t != -1)
            return;
        if (hasDuplicateEdge(e))
            return;
        if (countRingFaces(e) > uint32_t(std::max(maxValence, 0)))
            return;
        Quadric q = quadricA(s);
        q += quadricA(r);
        std::vector<float> planes;
        const uint32_t numPlanes = constraintPlanes(e, planes);
        if (numPlanes > 2)
            return;
        const Vector3 ps = position(s);
        const Vector3 pr = position(r);
        const Vector3 mid((ps.x + pr.x) * 0.5f, (ps.y + pr.y) * 0.5f, (ps.z + pr.z) * 0.5f);
        const Quadric local = q.translated(mid);
        for (uint32_t i = 0; i < numPlanes; ++i)
            translatePlane(&planes[4 * i], &planes[4 * i], mid);
        Vector3 x(0.0f, 0.0f, 0.0f);
        bool placed = true;
        if (numPlanes == 0)
            placed = minimizeQuadric(x, local, false);
        else if (numPlanes == 1)
            placed = minimizeQuadricOnPlane(x, local, &planes[0], false);
        else
        {
            float line[6];
            lineFromPlanes(line, &planes[0], &planes[4]);
            placed = minimizeQuadricOnLine(x, local, line, false);
        }
        // Two parallel constraint planes have no common line: the edge is queued last, and its
        // evaluation refuses it anyway.
        const float cost = placed ? local.evaluate(x) : INFINITE_COST;
        mHeap.remove(e);
        mHeap.push(cost, e);
    }

    struct Evaluation
    {
        Vector3 position;
        Quadric a;
        Quadric b;
        uint8_t bits = 0;
        float error = 0.0f;
    };

    bool evaluateCollapse(uint32_t e, Evaluation& out, float thresholdSquared, float minDistanceSquared) const
    {
        using namespace brep_simplification_detail;
        const uint16_t s = startOf(e);
        const uint16_t r = vertexOf(e);
        const int32_t t = twin(e);
        Quadric q = quadricA(s);
        q += quadricA(r);
        out.a = q;
        out.error = INFINITE_COST;

        Ring ring;
        collectCollapseRing(e, ring);
        appendFacePlane(e, ring);
        if (t != -1)
            appendFacePlane(uint32_t(t), ring);

        const Vector3 ps = position(s);
        const Vector3 pr = position(r);
        Vector3 lo(std::min(ps.x, pr.x), std::min(ps.y, pr.y), std::min(ps.z, pr.z));
        Vector3 hi(std::max(ps.x, pr.x), std::max(ps.y, pr.y), std::max(ps.z, pr.z));
        for (const Vector3& p : ring.points)
        {
            lo = Vector3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
            hi = Vector3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
        }
        const Vector3 centre((lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f);
        const Quadric local = q.translated(centre);
        std::vector<float> constraints;
        const uint32_t numConstraints = constraintPlanes(e, constraints);
        for (uint32_t i = 0; i < numConstraints; ++i)
            translatePlane(&constraints[4 * i], &constraints[4 * i], centre);
        const uint32_t numFaces = static_cast<uint32_t>(ring.excluded.size());
        for (uint32_t i = 0; i < numFaces; ++i)
            translatePlane(&ring.planes[4 * i], &ring.planes[4 * i], centre);
        for (Vector3& p : ring.points)
            p = sub(p, centre);

        bool found = false;
        Vector3 best(0.0f, 0.0f, 0.0f);
        float bestCost = INFINITE_COST;
        // Returns true when the candidate is valid with a finite cost; keeps the best.
        const auto consider = [&](bool solved, const Vector3& x) {
            if (!solved || !BrepSimplifierSteps::isCollapsePositionValid(x, ring.planes, ring.points, minDistanceSquared))
                return false;
            const float cost = local.evaluate(x);
            if (!std::isfinite(cost))
                return false;
            if (!found || cost < bestCost)
            {
                found = true;
                bestCost = cost;
                best = x;
            }
            return true;
        };
        const auto face = [&](uint32_t i) { return &ring.planes[4 * i]; };
        Vector3 x;
        if (numConstraints == 0)
        {
            if (!consider(minimizeQuadric(x, local, true), x))
            {
                for (uint32_t i = 0; i < numFaces; ++i)
                {
                    if (ring.excluded[i] != 0)
                        continue;
                    consider(minimizeQuadricOnPlane(x, local, face(i), true), x);
                    for (uint32_t j = i + 1; j < numFaces; ++j)
                    {
                        if (ring.excluded[j] != 0)
                            continue;
                        float line[6];
                        lineFromPlanes(line, face(i), face(j));
                        consider(minimizeQuadricOnLine(x, local, line, true), x);
                        for (uint32_t k = j + 1; k < numFaces; ++k)
                        {
                            if (ring.excluded[k] == 0)
                                consider(intersectThreePlanes(x, face(i), face(j), face(k)), x);
                        }
                    }
                }
            }
        }
        else if (numConstraints == 1)
        {
            const float* c = &constraints[0];
            if (!consider(minimizeQuadricOnPlane(x, local, c, true), x))
            {
                for (uint32_t i = 0; i < numFaces; ++i)
                {
                    if (ring.excluded[i] != 0)
                        continue;
                    float line[6];
                    lineFromPlanes(line, c, face(i));
                    consider(minimizeQuadricOnLine(x, local, line, true), x);
                    for (uint32_t j = i + 1; j < numFaces; ++j)
                    {
                        if (ring.excluded[j] == 0)
                            consider(intersectThreePlanes(x, c, face(i), face(j)), x);
                    }
                }
            }
        }
        else if (numConstraints == 2)
        {
            float line[6];
            lineFromPlanes(line, &constraints[0], &constraints[4]);
            if (!consider(minimizeQuadricOnLine(x, local, line, true), x))
            {
                for (uint32_t i = 0; i < numFaces; ++i)
                {
                    if (ring.excluded[i] == 0)
                        consider(intersectThreePlanes(x, &constraints[0], &constraints[4], face(i)), x);
                }
            }
        }
        if (!found || bestCost > MAX_TRUSTED_COST)
            return false;
        const Vector3 absolute(best.x + centre.x, best.y + centre.y, best.z + centre.z);
        combineBoundingQuadric(out.b, quadricB(s), quadricB(r));
        out.error = out.b.evaluate(absolute);
        if (!(out.error <= thresholdSquared))
            return false;
        out.position = absolute;
        out.bits = uint8_t(borderBits(s) | borderBits(r));
        return true;
    }

    static void link(Brep& brep, int32_t a, int32_t b)
    {
        if (a != -1)
            brep.getHalfEdge(uint32_t(a)).twin = b;
        if (b != -1)
            brep.getHalfEdge(uint32_t(b)).twin = a;
    }

    static void updateFirst(Brep& brep, uint16_t v)
    {
        const BrepSimplifier w(brep);
        int32_t h = brep.mVertices[v].halfEdge;
        if (h == -1)
            return;
        size_t guard = brep.mTriangles.size() * 3 + 8;
        int32_t result = h;
        if (w.deleted(uint32_t(h)))
        {
            int32_t c = h;
            bool border = false;
            bool back = false;
            result = -1;
            while (--guard != 0)
            {
                const int32_t tw = w.twin(uint32_t(c));
                if (tw == -1)
                {
                    border = true;
                    break;
                }
                c = int32_t(Brep::next(uint32_t(tw)));
                if (c == h)
                {
                    back = true;
                    break;
                }
                if (!w.deleted(uint32_t(c)))
                {
                    result = c;
                    break;
                }
            }
            if (border)
            {
                int32_t o = h;
                guard = brep.mTriangles.size() * 3 + 8;
                while (o != -1 && w.deleted(uint32_t(o)) && --guard != 0)
                    o = w.twin(Brep::prev(uint32_t(o)));
                result = (o != -1 && !w.deleted(uint32_t(o))) ? o : -1;
            }
            else if (back)
            {
                result = -1;
            }
        }
        if (result != -1)
        {
            // A border vertex registers its border half-edge.
            const int32_t start = result;
            guard = brep.mTriangles.size() * 3 + 8;
            while (w.twin(uint32_t(result)) != -1 && --guard != 0)
            {
                const int32_t nextOut = int32_t(Brep::next(uint32_t(w.twin(uint32_t(result)))));
                if (nextOut == start)
                    break;
                result = nextOut;
            }
        }
        brep.mVertices[v].halfEdge = result;
    }

    static uint32_t collapse(Brep& brep, uint32_t e)
    {
        const BrepSimplifier w(brep);
        const uint16_t s = w.startOf(e);
        const uint16_t r = w.vertexOf(e);
        const int32_t t = w.twin(e);
        const auto deleteFace = [&brep](uint32_t h) {
            BrepTriangle& triangle = brep.mTriangles[h >> 2];
            triangle.header.flags |= Brep::FLAG_DELETED;
            if (brep.mHasAttributes)
            {
                for (const BrepHalfEdge& halfEdge : triangle.halfEdges)
                    brep.removeUse(halfEdge.attribute);
            }
        };
        deleteFace(e);
        if (t != -1)
            deleteFace(uint32_t(t));

        // r's faces move to s.
        const uint16_t cornerAttribute = brep.getHalfEdge(Brep::prev(e)).attribute;
        const int32_t rFirst = brep.mVertices[r].halfEdge;
        if (rFirst != -1)
        {
            int32_t g = rFirst;
            size_t guard = brep.mTriangles.size() * 3 + 8;
            do
            {
                if (!w.deleted(uint32_t(g)))
                {
                    BrepHalfEdge& incoming = brep.getHalfEdge(Brep::prev(uint32_t(g)));
                    incoming.vertex = s;
                    if (brep.mHasAttributes)
                    {
                        brep.removeUse(incoming.attribute);
                        incoming.attribute = cornerAttribute;
                        brep.addUse(cornerAttribute);
                    }
                    brep.updateTriangleBounds(uint32_t(g) >> 2);
                }
                g = w.twin(Brep::prev(uint32_t(g)));
            } while (g != rFirst && g != -1 && --guard != 0);
        }

        const uint32_t ne = Brep::next(e);
        const uint32_t pe = Brep::prev(e);
        const int32_t h = w.twin(ne);
        const int32_t l = w.twin(pe);
        if (t != -1)
        {
            const uint32_t tn = Brep::next(uint32_t(t));
            const uint32_t tp = Brep::prev(uint32_t(t));
            if (l == int32_t(tn))
            {
                link(brep, h, w.twin(tp));
                brep.mVertices[s].halfEdge = brep.mVertices[r].halfEdge;
                updateFirst(brep, w.vertexOf(ne));
            }
            else if (h == int32_t(tp))
            {
                link(brep, l, w.twin(tn));
                updateFirst(brep, w.vertexOf(ne));
            }
            else
            {
                link(brep, h, l);
                updateFirst(brep, w.vertexOf(ne));
                link(brep, w.twin(tn), w.twin(tp));
                updateFirst(brep, w.vertexOf(tn));
            }
        }
        else
        {
            link(brep, h, l);
            updateFirst(brep, w.vertexOf(ne));
        }
        updateFirst(brep, s);
        if (brep.mVertices[s].halfEdge == -1)
        {
            brep.mVertices[s].halfEdge = brep.mVertices[r].halfEdge;
            updateFirst(brep, s);
        }
        brep.mVertices[r].halfEdge = -1;
        return t != -1 ? 2 : 1;
    }

    void run(int targetFaces, float maxError, float forcedMaxError, float minDistance, int maxValence)
    {
        using namespace brep_simplification_detail;
        ensurePayloads();
        const uint32_t numFaces = static_cast<uint32_t>(mBrep.mTriangles.size());
        mHeap.reset(numFaces * 4);
        for (uint32_t f = 0; f < numFaces; ++f)
        {
            for (uint32_t h = 4 * f + 1; h <= 4 * f + 3; ++h)
                computeCollapseCost(h, maxValence);
        }
        uint32_t faces = numFaces;
        const float maxErrorSquared = maxError * maxError;
        const float forcedSquared = forcedMaxError * forcedMaxError;
        const float minDistanceSquared = minDistance * minDistance;
        while (!mHeap.empty())
        {
            const CollapseHeap::Entry entry = mHeap.top();
            mHeap.popTop();
            const uint32_t e = entry.halfEdge;
            float threshold = maxErrorSquared;
            if (!std::isfinite(entry.cost))
            {
                if (faces <= uint32_t(targetFaces))
                    break;
                threshold = forcedSquared;
            }
            if (deleted(e))
                continue;
            Evaluation result;
            if (evaluateCollapse(e, result, threshold, minDistanceSquared))
            {
                const uint16_t s = startOf(e);
                const uint32_t point = mBrep.mVertices[s].point;
                BrepPoint& p = mBrep.mPoints[point];
                p.x = result.position.x;
                p.y = result.position.y;
                p.z = result.position.z;
                std::copy(result.a.m, result.a.m + 16, mBrep.mPayloadA[point].values);
                std::copy(result.b.m, result.b.m + 16, mBrep.mPayloadB[point].values);
                mBrep.mPayloadC[point] = result.bits;
                const int32_t t = twin(e);
                if (t != -1)
                    mHeap.remove(uint32_t(t));
                walkMergedRing(e, [&](uint32_t g, uint32_t l, bool) {
                    mHeap.remove(g);
                    mHeap.remove(l);
                });
                faces -= collapse(mBrep, e);
                const int32_t start = first(s);
                if (start != -1)
                {
                    int32_t g = start;
                    size_t guard = mBrep.mTriangles.size() * 3 + 8;
                    do
                    {
                        computeCollapseCost(uint32_t(g), maxValence);
                        computeCollapseCost(Brep::prev(uint32_t(g)), maxValence);
                        g = twin(Brep::prev(uint32_t(g)));
                    } while (g != start && g != -1 && --guard != 0);
                }
            }
            else if (result.error <= forcedSquared)
            {
                // Within the forced limit: retried after every finite candidate.
                mHeap.push(INFINITE_COST, e);
            }
        }
        mHeap.clear();
        mBrep.compact();
    }

    void removeExcluded()
    {
        for (BrepVertex& vertex : mBrep.mVertices)
        {
            const int32_t start = vertex.halfEdge;
            if (start == -1)
                continue;
            int32_t g = start;
            int32_t kept = -1;
            size_t guard = mBrep.mTriangles.size() * 3 + 8;
            do
            {
                if (!excluded(uint32_t(g)))
                {
                    kept = g;
                    break;
                }
                g = twin(Brep::prev(uint32_t(g)));
            } while (g != start && g != -1 && --guard != 0);
            vertex.halfEdge = kept;
        }
        for (uint32_t f = 0; f < mBrep.mTriangles.size(); ++f)
        {
            BrepTriangle& triangle = mBrep.mTriangles[f];
            if ((triangle.header.flags & Brep::FLAG_EXCLUDED) == 0)
                continue;
            triangle.header.flags |= Brep::FLAG_DELETED;
            for (const BrepHalfEdge& halfEdge : triangle.halfEdges)
            {
                if (halfEdge.twin != -1)
                    mBrep.getHalfEdge(uint32_t(halfEdge.twin)).twin = -1;
            }
        }
        for (BrepVertex& vertex : mBrep.mVertices)
        {
            if (vertex.halfEdge == -1)
                continue;
            const int32_t start = vertex.halfEdge;
            int32_t c = start;
            size_t guard = mBrep.mTriangles.size() * 3 + 8;
            while (twin(uint32_t(c)) != -1 && --guard != 0)
            {
                const int32_t nextOut = int32_t(Brep::next(uint32_t(twin(uint32_t(c)))));
                if (nextOut == start)
                    break;
                c = nextOut;
            }
            vertex.halfEdge = c;
        }
        mBrep.compact();
    }

private:
    Brep& mBrep;
    CollapseHeap mHeap;
};

void CollapseHeap::reset(uint32_t numHalfEdges)
{
    mEntries.clear();
    mPositions.assign(numHalfEdges, NOT_QUEUED);
}

void CollapseHeap::place(uint32_t slot, const Entry& entry)
{
    mEntries[slot] = entry;
    mPositions[entry.halfEdge] = slot;
}

void CollapseHeap::push(float cost, uint32_t halfEdge)
{
    if (halfEdge >= mPositions.size())
        mPositions.resize(size_t(halfEdge) + 1, NOT_QUEUED);
    const Entry entry{cost, halfEdge};
    mEntries.push_back(entry);
    uint32_t slot = static_cast<uint32_t>(mEntries.size() - 1);
    while (slot > 0)
    {
        const uint32_t parent = (slot - 1) / 2;
        if (!before(entry, mEntries[parent]))
            break;
        place(slot, mEntries[parent]);
        slot = parent;
    }
    place(slot, entry);
}

void CollapseHeap::siftDown()
{
    // The last entry is placed from the root down; the root's old entry is already gone.
    const Entry last = mEntries.back();
    mEntries.pop_back();
    if (mEntries.empty())
        return;
    const uint32_t count = static_cast<uint32_t>(mEntries.size());
    uint32_t slot = 0;
    for (;;)
    {
        const uint32_t left = 2 * slot + 1;
        if (left >= count)
            break;
        uint32_t child = left;
        if (left + 1 < count && before(mEntries[left + 1], mEntries[left]))
            child = left + 1;
        if (!before(mEntries[child], last))
            break;
        place(slot, mEntries[child]);
        slot = child;
    }
    place(slot, last);
}

void CollapseHeap::popTop()
{
    mPositions[mEntries.front().halfEdge] = NOT_QUEUED;
    siftDown();
}

void CollapseHeap::remove(uint32_t halfEdge)
{
    if (!contains(halfEdge))
        return;
    uint32_t slot = mPositions[halfEdge];
    mPositions[halfEdge] = NOT_QUEUED;
    // The hole rises to the root, each ancestor moving one level down; then the root is refilled.
    while (slot > 0)
    {
        const uint32_t parent = (slot - 1) / 2;
        place(slot, mEntries[parent]);
        slot = parent;
    }
    siftDown();
}

void CollapseHeap::clear()
{
    for (const Entry& entry : mEntries)
        mPositions[entry.halfEdge] = NOT_QUEUED;
    mEntries.clear();
}

void simplifyBrep(Brep& brep, int targetFaces, float maxError, float forcedMaxError, float minDistance,
                  int maxValence)
{
    BrepSimplifier simplifier(brep);
    simplifier.run(targetFaces, maxError, forcedMaxError, minDistance, maxValence);
}

void removeExcludedFaces(Brep& brep)
{
    BrepSimplifier simplifier(brep);
    simplifier.removeExcluded();
}

uint32_t collapseEdge(Brep& brep, uint32_t halfEdge)
{
    return BrepSimplifier::collapse(brep, halfEdge);
}

namespace BrepSimplifierSteps
{
uint32_t addBorderConstraintPlanes(std::vector<float>& outPlanes, uint8_t bits, const Vector3& p)
{
    uint32_t count = 0;
    const auto add = [&](float a, float b, float c, float d) {
        outPlanes.insert(outPlanes.end(), {a, b, c, d});
        ++count;
    };
    if ((bits & 1) != 0)
        add(1.0f, 0.0f, 0.0f, -p.x);
    if ((bits & 2) != 0)
        add(-1.0f, 0.0f, 0.0f, p.x);
    if ((bits & 4) != 0)
        add(0.0f, 1.0f, 0.0f, -p.y);
    if ((bits & 8) != 0)
        add(0.0f, -1.0f, 0.0f, p.y);
    return count;
}

bool isCollapsePositionValid(const Vector3& x, const std::vector<float>& planes, const std::vector<Vector3>& ring,
                             float minDistanceSquared)
{
    using namespace brep_simplification_detail;
    const float tolerance = 1.0f / 4194304.0f;      // 2^-22
    const float degenerate = 1.0f / 274877906944.0f; // 2^-38
    for (size_t i = 0; i + 3 < planes.size(); i += 4)
    {
        const float d = planes[i + 3];
        if (planes[i] * x.x + planes[i + 1] * x.y + planes[i + 2] * x.z + d > std::fabs(d) * tolerance)
            return false;
    }
    for (const Vector3& p : ring)
    {
        const float dx = p.x - x.x;
        const float dy = p.y - x.y;
        if (dx * dx + dy * dy < minDistanceSquared)
            return false;
    }
    for (size_t i = 0; i + 1 < ring.size(); ++i)
    {
        const Vector3 u = sub(ring[i], x);
        const Vector3 v = sub(ring[i + 1], x);
        const Vector3 n = cross(u, v);
        if (dot(n, n) <= dot(u, u) * dot(v, v) * degenerate || n.z <= 0.0f)
            return false;
    }
    return true;
}

void updateVertexFirstHalfEdge(Brep& brep, uint16_t v)
{
    BrepSimplifier::updateFirst(brep, v);
}
}
