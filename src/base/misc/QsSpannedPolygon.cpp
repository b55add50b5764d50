#include "base/misc/QsSpannedPolygon.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "base/misc/Log.h"
#include "base/misc/PointSet.h"
#include "base/misc/Vector3.h"

namespace spanned_polygon_detail
{
constexpr float FLOAT_MAX = 3.4028235e38f;

struct InsertRecord
{
    uint32_t point;
    float x;
    float y;
};

void printEdge(const char* prefix, const QsSpannedPolygon::Sweep::Edge& edge)
{
    Log::getInstance().print("%s[%u-%u], (%f,%f)-(%f,%f)\n", prefix, edge.start, edge.end, edge.x0, edge.y0, edge.x1,
                             edge.y1);
}
}

// ---------------------------------------------------------------------------------------------
// Construction, points and planes

QsSpannedPolygon::QsSpannedPolygon() : mDebugOutput(false)
{
    resetBounds();
}

QsSpannedPolygon::QsSpannedPolygon(const QsSpannedPolygon* source) : mDebugOutput(false)
{
    resetBounds();
    setPoints(*source);
    copyAttributePlanes(*source);
    buildSpans();
}

QsSpannedPolygon::QsSpannedPolygon(QsSpannedPolygon&& other) noexcept
    : mMinX(other.mMinX), mMaxX(other.mMaxX), mMinY(other.mMinY), mMaxY(other.mMaxY),
      mDebugOutput(other.mDebugOutput)
{
    mPoints.swap(other.mPoints);
    mAttributePlanes.swap(other.mAttributePlanes);
    mSpans.swap(other.mSpans);
}

void QsSpannedPolygon::buildSpans()
{
    insertPointsAtEveryRow();
    if (insertPointsAtEveryIntersection())
        insertPointsAtEveryRow();
    computeSpans();
}

QsSpannedPolygon QsSpannedPolygon::createFromPoints(const float* points, uint32_t count)
{
    QsSpannedPolygon polygon;
    polygon.mPoints.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        polygon.addPoint(points[2 * i], points[2 * i + 1]);
    return polygon;
}

QsSpannedPolygon QsSpannedPolygon::createFromPoints3D(const float* points, uint32_t count, Vector3& outOrigin,
                                                      Vector3& outAxisU, Vector3& outAxisV)
{
    PointSet centred(points, count);
    MathUtil::centrePoints(centred, outOrigin);
    MathUtil::getPrincipalAxis(centred, outAxisU);
    PointSet flattened = centred;
    for (uint32_t i = 0; i < count; ++i)
    {
        float* p = flattened.getPoint(i);
        Vector3 v(p[0], p[1], p[2]);
        v -= outAxisU * v.dot(outAxisU);
        p[0] = v.x;
        p[1] = v.y;
        p[2] = v.z;
    }
    MathUtil::getPrincipalAxis(flattened, outAxisV);
    outAxisU.normalize();
    outAxisV.normalize();

    QsSpannedPolygon polygon;
    polygon.mPoints.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        Vector3 d = Vector3(points[3 * i], points[3 * i + 1], points[3 * i + 2]) - outOrigin;
        polygon.addPoint(d.dot(outAxisU), d.dot(outAxisV));
    }
    return polygon;
}

void QsSpannedPolygon::resetBounds()
{
    mMinX = spanned_polygon_detail::FLOAT_MAX;
    mMaxX = -spanned_polygon_detail::FLOAT_MAX;
    mMinY = spanned_polygon_detail::FLOAT_MAX;
    mMaxY = -spanned_polygon_detail::FLOAT_MAX;
}

void QsSpannedPolygon::extendBounds(float x, float y)
{
    mMinX = std::min(mMinX, x);
    mMaxX = std::max(mMaxX, x);
    mMinY = std::min(mMinY, y);
    mMaxY = std::max(mMaxY, y);
}

void QsSpannedPolygon::recomputeBounds()
{
    resetBounds();
    for (const Point& p : mPoints)
        extendBounds(p.x, p.y);
}

void QsSpannedPolygon::clearPoints()
{
    mPoints.freeStorage();
    mPoints.clear();
    resetBounds();
}

uint32_t QsSpannedPolygon::addPoint(float x, float y)
{
    mPoints.pushBack(Point{x, y});
    extendBounds(x, y);
    return mPoints.size();
}

void QsSpannedPolygon::setPoints(const QsSpannedPolygon& source)
{
    mPoints.assign(source.mPoints);
}

void QsSpannedPolygon::copyAttributePlanes(const QsSpannedPolygon& source)
{
    mAttributePlanes.assign(source.mAttributePlanes);
}

void QsSpannedPolygon::freePointStorage()
{
    mPoints.freeStorage();
    mPoints.clear();
    mAttributePlanes.freeStorage();
    mAttributePlanes.clear();
}

uint32_t QsSpannedPolygon::addAttributePlanes(const float* valuePairs)
{
    uint32_t firstPlane = mAttributePlanes.size();
    uint32_t count = mPoints.size();
    for (uint32_t channel = 0; channel < 2; ++channel)
    {
        PointSet set;
        set.coords.resize(size_t(count) * 3);
        for (uint32_t i = 0; i < count; ++i)
        {
            float* p = set.getPoint(i);
            p[0] = mPoints[i].x;
            p[1] = mPoints[i].y;
            p[2] = valuePairs[2 * i + channel];
        }
        Vector3 centre;
        MathUtil::centrePoints(set, centre);
        Vector3 u;
        MathUtil::getPrincipalAxis(set, u);
        for (uint32_t i = 0; i < count; ++i)
        {
            float* p = set.getPoint(i);
            Vector3 v(p[0], p[1], p[2]);
            v -= u * v.dot(u);
            p[0] = v.x;
            p[1] = v.y;
            p[2] = v.z;
        }
        Vector3 v;
        MathUtil::getPrincipalAxis(set, v);
        u.normalize();
        v.normalize();
        float nz = u.x * v.y - v.x * u.y;
        Plane plane{0.0f, 0.0f, centre.z};
        if (nz != 0.0f)
        {
            float nx = u.y * v.z - u.z * v.y;
            float ny = u.z * v.x - u.x * v.z;
            plane.a = -nx / nz;
            plane.b = -ny / nz;
            plane.c = centre.z + (nx / nz) * centre.x + (ny / nz) * centre.y;
        }
        mAttributePlanes.pushBack(plane);
    }
    return firstPlane;
}

void QsSpannedPolygon::translate(float dx, float dy)
{
    for (Point& p : mPoints)
    {
        p.x += dx;
        p.y += dy;
    }
    for (Plane& plane : mAttributePlanes)
        plane.c -= plane.a * dx + plane.b * dy;
    recomputeBounds();
    for (Span& span : mSpans)
    {
        span.y0 += dy;
        span.y1 += dy;
        span.x0Left += dx;
        span.x0Right += dx;
        span.x1Left += dx;
        span.x1Right += dx;
    }
}

void QsSpannedPolygon::scale(float sx, float sy)
{
    for (Point& p : mPoints)
    {
        p.x *= sx;
        p.y *= sy;
    }
    for (Plane& plane : mAttributePlanes)
    {
        plane.a /= sx;
        plane.b /= sy;
    }
    recomputeBounds();
    for (Span& span : mSpans)
    {
        span.y0 *= sy;
        span.y1 *= sy;
        span.x0Left *= sx;
        span.x0Right *= sx;
        span.x1Left *= sx;
        span.x1Right *= sx;
    }
}

void QsSpannedPolygon::buildSortedPoints(SmallVector<Sweep::SortedPoint, 32>& out) const
{
    out.resize(mPoints.size());
    for (uint32_t i = 0; i < mPoints.size(); ++i)
        out[i] = Sweep::SortedPoint{i, mPoints[i].x, mPoints[i].y};
    std::stable_sort(out.begin(), out.end(), [](const Sweep::SortedPoint& a, const Sweep::SortedPoint& b) {
        return a.y < b.y || (a.y == b.y && a.x < b.x);
    });
}

// ---------------------------------------------------------------------------------------------
// Row insertion

void QsSpannedPolygon::insertPointsAtEveryRow()
{
    uint32_t count = mPoints.size();
    if (count == 0)
        return;
    SmallVector<Sweep::SortedPoint, 32> sorted;
    buildSortedPoints(sorted);
    SmallVector<Point, 32> newPoints;
    newPoints.reserve(count);
    SmallVector<Point, 32> upward;
    Log& log = Log::getInstance();
    for (uint32_t i = 0; i < count; ++i)
    {
        Point a = mPoints[i];
        Point b = mPoints[(i + 1) % count];
        newPoints.pushBack(a);
        float minY = std::min(a.y, b.y);
        float maxY = std::max(a.y, b.y);
        if (!(minY < maxY))
            continue;  // horizontal edges get no points
        float minX = std::min(a.x, b.x);
        float maxX = std::max(a.x, b.x);
        // Heights at or below the edge's top are skipped anyway; start past them.
        const Sweep::SortedPoint* it = std::upper_bound(
            sorted.begin(), sorted.end(), minY, [](float y, const Sweep::SortedPoint& p) { return y < p.y; });
        upward.clear();
        float previous = minY;
        for (; it != sorted.end(); ++it)
        {
            float o = it->y;
            if (o >= maxY)
                break;
            if (!(o > previous))
                continue;  // each height once
            previous = o;
            float x = a.x + (b.x - a.x) * (o - a.y) / (b.y - a.y);
            x = std::min(std::max(x, minX), maxX);
            if (mDebugOutput)
                log.print("Splitting (%f,%f)-(%f,%f)-(%f,%f)\n", a.x, a.y, x, o, b.x, b.y);
            if (a.y < b.y)
                newPoints.pushBack(Point{x, o});
            else
                upward.pushBack(Point{x, o});
        }
        // On an edge toward smaller y the points follow the edge: descending heights.
        for (uint32_t k = upward.size(); k-- > 0;)
            newPoints.pushBack(upward[k]);
    }
    if (newPoints.size() > count)
    {
        mPoints.swap(newPoints);
        if (mDebugOutput)
            dump("New points after insertPointsAtEveryRow");
    }
}

// ---------------------------------------------------------------------------------------------
// Sweep

QsSpannedPolygon::Sweep::Sweep(const QsSpannedPolygon& polygon_) : polygon(&polygon_), cursor(0)
{
    polygon_.buildSortedPoints(sortedPoints);
}

void QsSpannedPolygon::Sweep::sortActiveEdges()
{
    std::stable_sort(activeEdges.begin(), activeEdges.end(),
                     [](const Edge& a, const Edge& b) { return a.x1 < b.x1; });
}

bool QsSpannedPolygon::Sweep::advance(bool debug)
{
    uint32_t numSorted = sortedPoints.size();
    if (cursor >= numSorted)
        return false;
    Log& log = Log::getInstance();
    uint32_t groupBegin = cursor;
    float y = sortedPoints[cursor].y;
    while (cursor < numSorted && sortedPoints[cursor].y == y)
        ++cursor;
    uint32_t groupEnd = cursor;

    if (debug)
    {
        log.print("At Y = %f; there are %u points to consider:\n", y, groupEnd - groupBegin);
        for (uint32_t i = groupBegin; i < groupEnd; ++i)
            log.print("  %u: [%f,%f]\n", sortedPoints[i].index, sortedPoints[i].x, sortedPoints[i].y);
        if (!activeEdges.empty())
        {
            log.print("Active edges:\n");
            for (const Edge& edge : activeEdges)
                spanned_polygon_detail::printEdge("  ", edge);
        }
    }

    uint32_t numPoints = polygon->getNumPoints();
    SmallVector<Edge, 32> newEdges;
    uint32_t k = 0;
    uint32_t numActive = activeEdges.size();
    auto appendUnlessHorizontal = [&](const Edge& edge, const char* debugPrefix) {
        if (edge.y0 == edge.y1)
        {
            if (debug && debugPrefix == nullptr)
                log.print(" -> DELETE\n");
            return;
        }
        if (debug)
        {
            if (debugPrefix != nullptr)
                spanned_polygon_detail::printEdge(debugPrefix, edge);
            else
                spanned_polygon_detail::printEdge(" -> ", edge);
        }
        newEdges.pushBack(edge);
    };

    for (uint32_t g = groupBegin; g < groupEnd; ++g)
    {
        uint32_t p = sortedPoints[g].index;
        uint32_t prev = (p + numPoints - 1) % numPoints;
        uint32_t next = (p + 1) % numPoints;
        const Point& pp = polygon->getPoint(p);

        if (k < numActive)
        {
            if (activeEdges[k].end != p)
            {
                for (uint32_t j = k + 1; j < numActive && activeEdges[j].x1 == activeEdges[k].x1; ++j)
                {
                    if (activeEdges[j].end == p)
                    {
                        std::swap(activeEdges[k], activeEdges[j]);
                        break;
                    }
                }
            }
            if (activeEdges[k].end == p)
            {
                if (k + 1 < numActive && activeEdges[k + 1].end != p)
                {
                    for (uint32_t j = k + 2; j < numActive && activeEdges[j].x1 == activeEdges[k].x1; ++j)
                    {
                        if (activeEdges[j].end == p)
                        {
                            std::swap(activeEdges[k + 1], activeEdges[j]);
                            break;
                        }
                    }
                }
                if (k + 1 < numActive && activeEdges[k + 1].end == p)
                {
                    if (debug)
                    {
                        spanned_polygon_detail::printEdge("Erase edge ", activeEdges[k]);
                        spanned_polygon_detail::printEdge("Erase edge ", activeEdges[k + 1]);
                    }
                    k += 2;
                    continue;
                }
                Edge edge = activeEdges[k];
                if (debug)
                    spanned_polygon_detail::printEdge("Update edge ", edge);
                uint32_t target;
                if (edge.start == prev)
                {
                    target = next;
                    edge.edgeIndex = p;
                }
                else
                {
                    target = prev;
                    edge.edgeIndex = prev;
                }
                const Point& tp = polygon->getPoint(target);
                edge.x0 = edge.x1;
                edge.y0 = edge.y1;
                edge.x1 = tp.x;
                edge.y1 = tp.y;
                edge.start = p;
                edge.end = target;
                appendUnlessHorizontal(edge, nullptr);
                ++k;
                continue;
            }
        }

        // No active edge ends here: the point starts two edges.
        const Point& prevPoint = polygon->getPoint(prev);
        const Point& nextPoint = polygon->getPoint(next);
        appendUnlessHorizontal(Edge{pp.x, prevPoint.x, pp.y, prevPoint.y, prev, p, prev}, "Insert edge ");
        appendUnlessHorizontal(Edge{pp.x, nextPoint.x, pp.y, nextPoint.y, p, p, next}, "Insert edge ");
    }
    activeEdges.swap(newEdges);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Intersections and spans

bool QsSpannedPolygon::insertPointsAtEveryIntersection()
{
    using spanned_polygon_detail::InsertRecord;
    std::vector<InsertRecord> after;
    std::vector<InsertRecord> before;
    Log& log = Log::getInstance();
    {
        Sweep sweep(*this);
        while (sweep.advance(mDebugOutput))
        {
            SmallVector<Sweep::Edge, 32>& edges = sweep.activeEdges;
            for (uint32_t mi = 0; mi < edges.size(); ++mi)
            {
                const Sweep::Edge& m = edges[mi];
                for (uint32_t ni = mi + 1; ni < edges.size(); ++ni)
                {
                    const Sweep::Edge& n = edges[ni];
                    if (!(m.x0 < n.x0 && m.x1 > n.x1))
                        continue;
                    float t = (n.x0 - m.x0) / ((m.x1 - m.x0) - (n.x1 - n.x0));
                    float cx = m.x0 + (m.x1 - m.x0) * t;
                    float cy = m.y0 + (m.y1 - m.y0) * t;
                    for (const Sweep::Edge* e : {&m, &n})
                    {
                        if (e->start == e->edgeIndex)
                            after.push_back(InsertRecord{e->start, cx, cy});
                        else
                            before.push_back(InsertRecord{e->start, cx, cy});
                    }
                    if (mDebugOutput)
                    {
                        log.print("Splitting (%f,%f)-(%f,%f)-(%f,%f)\n", m.x0, m.y0, cx, cy, m.x1, m.y1);
                        log.print(" and (%f,%f)-(%f,%f)-(%f,%f)\n", n.x0, n.y0, cx, cy, n.x1, n.y1);
                    }
                }
            }
            sweep.sortActiveEdges();
        }
    }
    if (after.empty() && before.empty())
        return false;

    std::stable_sort(after.begin(), after.end(), [](const InsertRecord& a, const InsertRecord& b) {
        if (a.point != b.point)
            return a.point < b.point;
        return a.y < b.y || (a.y == b.y && a.x < b.x);
    });
    std::stable_sort(before.begin(), before.end(), [](const InsertRecord& a, const InsertRecord& b) {
        if (a.point != b.point)
            return a.point < b.point;
        return a.y > b.y || (a.y == b.y && a.x > b.x);
    });
    SmallVector<Point, 32> newPoints;
    newPoints.reserve(mPoints.size() + static_cast<uint32_t>(after.size() + before.size()));
    size_t ai = 0;
    size_t bi = 0;
    for (uint32_t i = 0; i < mPoints.size(); ++i)
    {
        for (; bi < before.size() && before[bi].point == i; ++bi)
            newPoints.pushBack(Point{before[bi].x, before[bi].y});
        newPoints.pushBack(mPoints[i]);
        for (; ai < after.size() && after[ai].point == i; ++ai)
            newPoints.pushBack(Point{after[ai].x, after[ai].y});
    }
    mPoints.swap(newPoints);
    if (mDebugOutput)
        dump("New points after insertPointsAtEveryIntersection");
    return true;
}

void QsSpannedPolygon::printSpan(const Span& span) const
{
    Log::getInstance().print("Span [%f-%f,%f] - [%f-%f,%f]\n", span.x0Left, span.x0Right, span.y0, span.x1Left,
                             span.x1Right, span.y1);
}

void QsSpannedPolygon::computeSpans()
{
    mSpans.freeStorage();
    mSpans.clear();
    uint32_t count = mPoints.size();
    if (count == 0)
        return;
    if (count <= 2)
    {
        const Point& first = mPoints[0];
        const Point& last = mPoints[count - 1];
        const Point& upper = last.y < first.y ? last : first;
        const Point& lower = last.y < first.y ? first : last;
        mSpans.pushBack(Span{upper.y, upper.x, upper.x, lower.y, lower.x, lower.x});
    }
    else
    {
        Sweep sweep(*this);
        while (sweep.advance(mDebugOutput))
        {
            sweep.sortActiveEdges();
            const SmallVector<Sweep::Edge, 32>& edges = sweep.activeEdges;
            // A band with an odd edge count (repeated points, crossings exactly at vertices) leaves
            // its last edge without a partner; it is dropped.
            for (uint32_t i = 0; i + 1 < edges.size(); i += 2)
            {
                const Sweep::Edge& left = edges[i];
                const Sweep::Edge& right = edges[i + 1];
                Span span{left.y0, left.x0, right.x0, left.y1, left.x1, right.x1};
                mSpans.pushBack(span);
                if (mDebugOutput)
                    printSpan(span);
            }
        }
    }
    if (mDebugOutput)
        dump("QsSpannedPolygon");
}

void QsSpannedPolygon::dump(const char* title) const
{
    Log::getInstance().print("%s [%u]:\n", title, mPoints.size());
    for (const Span& span : mSpans)
        printSpan(span);
}

// ---------------------------------------------------------------------------------------------
// Scan conversion

namespace spanned_polygon_detail
{
// First cell whose interval [i + low, i + high] lies past v (reaches it when the cell is a point).
inline int32_t cellStart(float v, float low, float high)
{
    if (low == high)
        return static_cast<int32_t>(std::ceil(v - high));
    return static_cast<int32_t>(std::floor(v - high)) + 1;
}

// One past the last cell whose interval starts before v.
inline int32_t cellEnd(float v, float low)
{
    return static_cast<int32_t>(std::ceil(v - low));
}

inline int32_t clampInt(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Cell coordinates far outside any grid are clamped before the conversion so it stays defined.
inline float clampCoordinate(float v)
{
    return std::min(std::max(v, -1.0e9f), 1.0e9f);
}
}

void QsSpannedPolygon::ScanState::addInterval(IntervalList& list, int32_t start, int32_t end)
{
    if (!list.empty() && list[list.size() - 1].end >= start)
    {
        Interval& last = list[list.size() - 1];
        last.end = std::max(last.end, end);
        return;
    }
    list.pushBack(Interval{start, end});
}

void QsSpannedPolygon::ScanState::mergeIntervals(const IntervalList& intervals)
{
    IntervalList merged;
    uint32_t i = 0;
    uint32_t j = 0;
    while (i < rowIntervals.size() || j < intervals.size())
    {
        if (j >= intervals.size() || (i < rowIntervals.size() && rowIntervals[i].start <= intervals[j].start))
        {
            addInterval(merged, rowIntervals[i].start, rowIntervals[i].end);
            ++i;
        }
        else
        {
            addInterval(merged, intervals[j].start, intervals[j].end);
            ++j;
        }
    }
    rowIntervals.swap(merged);
}

void QsSpannedPolygon::setScaled(ScanState& state, const QsSpannedPolygon& source, float sampleLow, float sampleHigh,
                                 float scaleX, float scaleY, int32_t columnCount, int32_t rowCount)
{
    using namespace spanned_polygon_detail;
    state.sampleLow = sampleLow;
    state.sampleHigh = sampleHigh;
    state.spans.assign(source.mSpans);
    for (Span& span : state.spans)
    {
        span.x0Left *= scaleX;
        span.x0Right *= scaleX;
        span.x1Left *= scaleX;
        span.x1Right *= scaleX;
        span.y0 *= scaleY;
        span.y1 *= scaleY;
    }
    state.attributePlanes.assign(source.mAttributePlanes);
    for (Plane& plane : state.attributePlanes)
    {
        plane.a /= scaleX;
        plane.b /= scaleY;
    }
    state.firstActiveSpan = 0;
    state.endActiveSpan = 0;
    state.row = 0;
    state.rowIntervals.clear();
    if (state.spans.empty())
    {
        state.columnStart = state.columnEnd = state.rowStart = state.rowEnd = 0;
        return;
    }
    float minX = FLOAT_MAX;
    float maxX = -FLOAT_MAX;
    for (const Span& span : state.spans)
    {
        minX = std::min(minX, std::min(span.x0Left, span.x1Left));
        maxX = std::max(maxX, std::max(span.x0Right, span.x1Right));
    }
    float minY = state.spans[0].y0;
    float maxY = state.spans[state.spans.size() - 1].y1;
    state.columnStart = clampInt(cellStart(clampCoordinate(minX), sampleLow, sampleHigh), 0, columnCount);
    state.columnEnd = clampInt(cellEnd(clampCoordinate(maxX), sampleLow), 0, columnCount);
    state.rowStart = clampInt(cellStart(clampCoordinate(minY), sampleLow, sampleHigh), 0, rowCount);
    state.rowEnd = clampInt(cellEnd(clampCoordinate(maxY), sampleLow), 0, rowCount);
    state.columnEnd = std::max(state.columnEnd, state.columnStart);
    state.rowEnd = std::max(state.rowEnd, state.rowStart);
}

void QsSpannedPolygon::advanceToRow(ScanState& state, int32_t row)
{
    using namespace spanned_polygon_detail;
    state.row = row;
    state.rowIntervals.freeStorage();
    state.rowIntervals.clear();
    uint32_t numSpans = state.spans.size();
    float low = state.sampleLow;
    float high = state.sampleHigh;
    while (state.firstActiveSpan < numSpans &&
           cellEnd(clampCoordinate(state.spans[state.firstActiveSpan].y1), low) <= row)
        ++state.firstActiveSpan;
    while (state.endActiveSpan < numSpans &&
           cellStart(clampCoordinate(state.spans[state.endActiveSpan].y0), low, high) <= row)
        ++state.endActiveSpan;
    if (state.firstActiveSpan >= state.endActiveSpan || state.firstActiveSpan >= numSpans)
        return;

    IntervalList band;
    float bandY0 = state.spans[state.firstActiveSpan].y0;
    for (uint32_t i = state.firstActiveSpan; i < state.endActiveSpan; ++i)
    {
        const Span& span = state.spans[i];
        if (span.y0 != bandY0)
        {
            state.mergeIntervals(band);
            band.clear();
            bandY0 = span.y0;
        }
        float h = span.y1 - span.y0;
        float tLow = 0.0f;
        float tHigh = 1.0f;
        // A span of no height (a line-shaped polygon) counts whole on the rows it touches.
        if (h > 0.0f)
        {
            tLow = std::max(0.0f, (float(row) + low - span.y0) / h);
            tHigh = std::min(1.0f, (float(row) + high - span.y0) / h);
        }
        float leftLow = span.x0Left + (span.x1Left - span.x0Left) * tLow;
        float leftHigh = span.x0Left + (span.x1Left - span.x0Left) * tHigh;
        float rightLow = span.x0Right + (span.x1Right - span.x0Right) * tLow;
        float rightHigh = span.x0Right + (span.x1Right - span.x0Right) * tHigh;
        float left = std::min(leftLow, leftHigh);
        float right = std::max(rightLow, rightHigh);
        int32_t start = std::max(cellStart(clampCoordinate(left), low, high), state.columnStart);
        int32_t end = std::min(cellEnd(clampCoordinate(right), low), state.columnEnd);
        if (start < end)
            ScanState::addInterval(band, start, end);
    }
    state.mergeIntervals(band);
}

void QsSpannedPolygon::freeScanStorage(ScanState& state)
{
    state.spans.freeStorage();
    state.spans.clear();
    state.attributePlanes.freeStorage();
    state.attributePlanes.clear();
    state.rowIntervals.freeStorage();
    state.rowIntervals.clear();
}
