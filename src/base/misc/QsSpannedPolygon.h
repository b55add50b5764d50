#pragma once
// A closed 2D polygon (simple or self-intersecting) split into trapezoid spans, so that grids can
// be filled from it: density-map, terrain and foliage painting and the polygon script functions
// build one from ground-plane points (x is world x, y is world z), optionally attach linear value
// planes, and walk it row by row through a ScanState. The filled region is the even-odd interior.
//
// Building the spans takes three steps: a point is inserted on every edge wherever it crosses the
// height of another vertex, then where edges cross each other (followed by the first step again),
// and last a sweep from the smallest y to the largest pairs the edges of every band into spans.
#include <cstdint>

#include "base/misc/SmallVector.h"

struct Vector3;

class QsSpannedPolygon
{
public:
    struct Point
    {
        float x;
        float y;
    };

    // Value at (x, y) = a * x + b * y + c.
    struct Plane
    {
        float a;
        float b;
        float c;
    };

    // One trapezoid: from y0 to y1 (y0 <= y1), spanning [x0Left, x0Right] at y0 and
    // [x1Left, x1Right] at y1 with straight sides between.
    struct Span
    {
        float y0;
        float x0Left;
        float x0Right;
        float y1;
        float x1Left;
        float x1Right;
    };

    // Covered cells of one row: [start, end).
    struct Interval
    {
        int32_t start;
        int32_t end;
    };
    using IntervalList = SmallVector<Interval, 8>;

    // The row-by-row walk of a polygon over a grid. Cell i of a row or column stands for the
    // interval [i + sampleLow, i + sampleHigh] (a point sample when both are equal): (0.5, 0.5)
    // samples cell centres, (0, 1) takes every cell whose square overlaps the polygon.
    struct ScanState
    {
        float sampleLow = 0.0f;
        float sampleHigh = 0.0f;
        // Covered cells [columnStart, columnEnd) x [rowStart, rowEnd), clamped to the grid.
        int32_t columnStart = 0;
        int32_t columnEnd = 0;
        int32_t rowStart = 0;
        int32_t rowEnd = 0;
        // The polygon's spans and planes in cell units.
        SmallVector<Span, 32> spans;
        SmallVector<Plane, 2> attributePlanes;
        // Spans touching the current row: [firstActiveSpan, endActiveSpan).
        uint32_t firstActiveSpan = 0;
        uint32_t endActiveSpan = 0;
        int32_t row = 0;
        // Covered cells of the current row, sorted by start, disjoint and not touching.
        IntervalList rowIntervals;

        // Appends to a sorted list, joining the last interval when it reaches start.
        static void addInterval(IntervalList& list, int32_t start, int32_t end);
        // Merges a sorted list into rowIntervals.
        void mergeIntervals(const IntervalList& intervals);
    };

    // The sweep over the sorted vertices that both span building and intersection finding use.
    struct Sweep
    {
        struct Edge
        {
            // Current upper end (x0, y0) and lower end (x1, y1), y0 <= y1.
            float x0;
            float x1;
            float y0;
            float y1;
            // The polygon edge it lies on (from point edgeIndex to edgeIndex + 1).
            uint32_t edgeIndex;
            // Point numbers at its upper and lower end; start equals edgeIndex when the polygon
            // runs toward larger y along the edge.
            uint32_t start;
            uint32_t end;
        };

        struct SortedPoint
        {
            uint32_t index;
            float x;
            float y;
        };

        explicit Sweep(const QsSpannedPolygon& polygon);
        // Handles the next height; false when every height was handled.
        bool advance(bool debug);
        // Stable sort of the active edges by x1, ascending.
        void sortActiveEdges();

        SmallVector<Edge, 32> activeEdges;
        const QsSpannedPolygon* polygon;
        SmallVector<SortedPoint, 32> sortedPoints;
        uint32_t cursor;
    };

    QsSpannedPolygon();
    // Builds the spans of the source's points with a copy of its planes. (The source is passed by
    // address: a constructor from a polygon value would be skipped when the source is a temporary,
    // and the spans never built.)
    explicit QsSpannedPolygon(const QsSpannedPolygon* source);
    QsSpannedPolygon(const QsSpannedPolygon&) = delete;
    QsSpannedPolygon(QsSpannedPolygon&& other) noexcept;
    QsSpannedPolygon& operator=(const QsSpannedPolygon&) = delete;
    ~QsSpannedPolygon() = default;

    // A light polygon (points, planes and bounds only, no spans) of count packed (x, y) pairs.
    static QsSpannedPolygon createFromPoints(const float* points, uint32_t count);
    // A light polygon of count 3D points (packed x, y, z) projected into their best-fit plane: point
    // k becomes ((p_k - origin) . axisU, (p_k - origin) . axisV).
    static QsSpannedPolygon createFromPoints3D(const float* points, uint32_t count, Vector3& outOrigin,
                                               Vector3& outAxisU, Vector3& outAxisV);

    // Frees the point storage and resets the bounds; planes and spans stay.
    void clearPoints();
    // Returns the new point count.
    uint32_t addPoint(float x, float y);
    // Copies the source's points; bounds are not recomputed.
    void setPoints(const QsSpannedPolygon& source);
    // Fits two planes, one per value of the (u, v) pairs given for every point, and appends them.
    // Returns the index of the first new plane.
    uint32_t addAttributePlanes(const float* valuePairs);
    void copyAttributePlanes(const QsSpannedPolygon& source);
    // Move or scale (positive factors) points, planes, bounds and spans together.
    void translate(float dx, float dy);
    void scale(float sx, float sy);

    void insertPointsAtEveryRow();
    // True when crossing points were inserted.
    bool insertPointsAtEveryIntersection();
    void computeSpans();
    // Runs the whole build on this polygon's own points: rows, crossings (rows again when some were
    // inserted) and spans.
    void buildSpans();

    // Debug print of the span list.
    void dump(const char* title) const;
    void freePointStorage();
    void setDebugOutput(bool debugOutput) { mDebugOutput = debugOutput; }

    // Prepares a scan state: the source's spans and planes in cell units (x times scaleX, y times
    // scaleY; the caller has moved the grid origin to 0, 0) and the covered cells clamped to a grid
    // of columnCount x rowCount.
    static void setScaled(ScanState& state, const QsSpannedPolygon& source, float sampleLow, float sampleHigh,
                          float scaleX, float scaleY, int32_t columnCount, int32_t rowCount);
    // Makes row current and fills its intervals. Rows go in ascending order.
    static void advanceToRow(ScanState& state, int32_t row);
    static void freeScanStorage(ScanState& state);

    uint32_t getNumPoints() const { return mPoints.size(); }
    const Point& getPoint(uint32_t i) const { return mPoints[i]; }
    const SmallVector<Point, 32>& getPoints() const { return mPoints; }
    const SmallVector<Plane, 2>& getAttributePlanes() const { return mAttributePlanes; }
    const SmallVector<Span, 32>& getSpans() const { return mSpans; }
    float getMinX() const { return mMinX; }
    float getMaxX() const { return mMaxX; }
    float getMinY() const { return mMinY; }
    float getMaxY() const { return mMaxY; }

private:
    void resetBounds();
    void extendBounds(float x, float y);
    void recomputeBounds();
    void buildSortedPoints(SmallVector<Sweep::SortedPoint, 32>& out) const;
    void printSpan(const Span& span) const;

    SmallVector<Point, 32> mPoints;
    SmallVector<Plane, 2> mAttributePlanes;
    float mMinX;
    float mMaxX;
    float mMinY;
    float mMaxY;
    bool mDebugOutput;
    SmallVector<Span, 32> mSpans;
};
