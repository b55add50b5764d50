#include "base/misc/VertexCacheOrder.h"

#include <array>
#include <cmath>
#include <vector>

namespace vertex_cache_detail
{
constexpr uint32_t CACHE_SIZE = 64;
constexpr float POSITION_FALLOFF = 0.016393442f; // 1 / (64 - 3)

// Binary heap of triangle numbers keyed by (score, triangle number). The entry with the largest
// score is on top, and among equal scores the larger triangle number, so the emitted order depends
// only on the scores. Every move writes the triangle's heap position (-1 once out of the heap).
class TriangleScoreHeap
{
public:
    TriangleScoreHeap(const float* scores, int32_t* positions, uint32_t capacity) : mScores(scores), mPositions(positions)
    {
        mEntries.reserve(capacity);
    }

    void push(uint32_t triangle)
    {
        mEntries.push_back(triangle);
        moveUp(static_cast<uint32_t>(mEntries.size() - 1));
    }

    uint32_t pop()
    {
        const uint32_t top = mEntries[0];
        mPositions[top] = -1;
        const uint32_t last = mEntries.back();
        mEntries.pop_back();
        if (!mEntries.empty())
        {
            place(0, last);
            moveDown(0);
        }
        return top;
    }

    // The triangle's score changed: restore the heap order around its entry.
    void update(uint32_t triangle)
    {
        const uint32_t at = static_cast<uint32_t>(mPositions[triangle]);
        moveUp(at);
        moveDown(static_cast<uint32_t>(mPositions[triangle]));
    }

    bool empty() const { return mEntries.empty(); }

private:
    bool above(uint32_t a, uint32_t b) const
    {
        return mScores[a] > mScores[b] || (mScores[a] == mScores[b] && a > b);
    }

    void place(uint32_t at, uint32_t triangle)
    {
        mEntries[at] = triangle;
        mPositions[triangle] = static_cast<int32_t>(at);
    }

    void moveUp(uint32_t at)
    {
        const uint32_t triangle = mEntries[at];
        while (at > 0)
        {
            const uint32_t parent = (at - 1) / 2;
            if (!above(triangle, mEntries[parent]))
                break;
            place(at, mEntries[parent]);
            at = parent;
        }
        place(at, triangle);
    }

    void moveDown(uint32_t at)
    {
        const uint32_t triangle = mEntries[at];
        const uint32_t size = static_cast<uint32_t>(mEntries.size());
        for (;;)
        {
            uint32_t child = 2 * at + 1;
            if (child >= size)
                break;
            if (child + 1 < size && above(mEntries[child + 1], mEntries[child]))
                ++child;
            if (!above(mEntries[child], triangle))
                break;
            place(at, mEntries[child]);
            at = child;
        }
        place(at, triangle);
    }

    const float* mScores;
    int32_t* mPositions;
    std::vector<uint32_t> mEntries;
};

struct CacheScoreTable
{
    float byPosition[CACHE_SIZE];

    CacheScoreTable()
    {
        for (uint32_t p = 0; p < CACHE_SIZE; ++p)
        {
            if (p < 3)
            {
                // The last triangle's own vertices score equally, so the order of its corners
                // does not favour one neighbour over another.
                byPosition[p] = 0.75f;
            }
            else
            {
                const float f = 1.0f - static_cast<float>(p - 3) * POSITION_FALLOFF;
                byPosition[p] = std::sqrt(f) * f;
            }
        }
    }
};

inline float scoreVertex(const CacheScoreTable& table, int32_t cachePosition, uint32_t remaining)
{
    if (remaining == 0)
        return -1.0f;
    const float cachePart = cachePosition < 0 ? 0.0f : table.byPosition[cachePosition];
    // Vertices with few waiting triangles are finished first, so they can leave the cache for good.
    return cachePart + 2.0f / std::sqrt(static_cast<float>(remaining));
}

template <typename T>
void reorderTriangles(uint32_t triangleCount, uint32_t firstVertex, uint32_t vertexCount, const T* indices, T* outIndices)
{
    static const CacheScoreTable table;
    const uint32_t cornerCount = 3 * triangleCount;

    std::vector<uint32_t> remaining(vertexCount, 0);
    for (uint32_t i = 0; i < cornerCount; ++i)
        ++remaining[static_cast<uint32_t>(indices[i]) - firstVertex];

    // Each vertex's triangle list, one entry per corner, packed: the live entries of vertex v are
    // [listStart[v], listEnd[v]).
    std::vector<uint32_t> listStart(vertexCount + 1, 0);
    for (uint32_t v = 0; v < vertexCount; ++v)
        listStart[v + 1] = listStart[v] + remaining[v];
    std::vector<uint32_t> listEnd(listStart.begin(), listStart.end() - 1);
    std::vector<uint32_t> lists(cornerCount);
    for (uint32_t t = 0; t < triangleCount; ++t)
    {
        for (uint32_t c = 0; c < 3; ++c)
        {
            const uint32_t v = static_cast<uint32_t>(indices[3 * t + c]) - firstVertex;
            lists[listEnd[v]++] = t;
        }
    }

    std::vector<int32_t> cachePosition(vertexCount, -1);
    std::vector<float> vertexScore(vertexCount);
    for (uint32_t v = 0; v < vertexCount; ++v)
        vertexScore[v] = scoreVertex(table, -1, remaining[v]);

    std::vector<float> triangleScore(triangleCount);
    std::vector<int32_t> heapPosition(triangleCount, -1);
    std::vector<uint32_t> emissionStep(triangleCount, 0);
    // The step at which a triangle last joined the rescore set, so it joins at most once per step.
    std::vector<uint32_t> rescoreMark(triangleCount, UINT32_MAX);
    std::vector<uint32_t> rescore;
    rescore.reserve(1024);

    TriangleScoreHeap heap(triangleScore.data(), heapPosition.data(), triangleCount);
    for (uint32_t t = 0; t < triangleCount; ++t)
    {
        const T* corner = indices + 3 * t;
        triangleScore[t] = vertexScore[corner[0] - firstVertex] + vertexScore[corner[1] - firstVertex] +
                           vertexScore[corner[2] - firstVertex];
        heap.push(t);
    }

    std::array<int32_t, CACHE_SIZE> cache;
    cache.fill(-1);
    std::array<int32_t, CACHE_SIZE + 3> next;

    for (uint32_t step = 0; step < triangleCount; ++step)
    {
        const uint32_t t = heap.pop();
        emissionStep[t] = step;

        uint32_t corners[3];
        for (uint32_t c = 0; c < 3; ++c)
        {
            const uint32_t v = static_cast<uint32_t>(indices[3 * t + c]) - firstVertex;
            corners[c] = v;
            // Entry order within a list does not matter (the rescore order does not change the
            // result), so the entry is replaced by the list's last one.
            for (uint32_t e = listStart[v]; e < listEnd[v]; ++e)
            {
                if (lists[e] == t)
                {
                    lists[e] = lists[--listEnd[v]];
                    break;
                }
            }
            --remaining[v];
        }

        // The triangle's distinct vertices go to the front in corner order (a triangle that names
        // a vertex twice takes only one cache entry for it); the rest keep their order behind.
        uint32_t nextCount = 0;
        for (uint32_t c = 0; c < 3; ++c)
        {
            bool repeated = false;
            for (uint32_t d = 0; d < c; ++d)
                repeated = repeated || corners[d] == corners[c];
            if (!repeated)
                next[nextCount++] = static_cast<int32_t>(corners[c]);
        }
        const uint32_t frontCount = nextCount;
        for (uint32_t p = 0; p < CACHE_SIZE; ++p)
        {
            const int32_t v = cache[p];
            if (v < 0)
                break;
            cachePosition[static_cast<uint32_t>(v)] = -1;
            bool isCorner = false;
            for (uint32_t d = 0; d < frontCount; ++d)
                isCorner = isCorner || static_cast<uint32_t>(v) == static_cast<uint32_t>(next[d]);
            if (!isCorner)
                next[nextCount++] = v;
        }
        for (uint32_t p = 0; p < CACHE_SIZE; ++p)
        {
            const int32_t v = p < nextCount ? next[p] : -1;
            cache[p] = v;
            if (v >= 0)
                cachePosition[static_cast<uint32_t>(v)] = static_cast<int32_t>(p);
        }

        // Rescore every vertex that moved, entered or left; only triangles of vertices whose score
        // changed can change their own score.
        for (uint32_t p = 0; p < nextCount; ++p)
        {
            const uint32_t v = static_cast<uint32_t>(next[p]);
            const float score = scoreVertex(table, cachePosition[v], remaining[v]);
            if (score == vertexScore[v])
                continue;
            vertexScore[v] = score;
            for (uint32_t e = listStart[v]; e < listEnd[v]; ++e)
            {
                const uint32_t other = lists[e];
                if (rescoreMark[other] != step)
                {
                    rescoreMark[other] = step;
                    rescore.push_back(other);
                }
            }
        }
        for (const uint32_t other : rescore)
        {
            const T* corner = indices + 3 * other;
            const float score = vertexScore[corner[0] - firstVertex] + vertexScore[corner[1] - firstVertex] +
                                vertexScore[corner[2] - firstVertex];
            if (score != triangleScore[other])
            {
                triangleScore[other] = score;
                heap.update(other);
            }
        }
        rescore.clear();
    }

    for (uint32_t t = 0; t < triangleCount; ++t)
    {
        const uint32_t slot = emissionStep[t];
        outIndices[3 * slot] = indices[3 * t];
        outIndices[3 * slot + 1] = indices[3 * t + 1];
        outIndices[3 * slot + 2] = indices[3 * t + 2];
    }
}
}

void reorderTrianglesForVertexCache16(uint32_t triangleCount, uint32_t firstVertex, uint32_t vertexCount,
                                      const uint16_t* indices, uint16_t* outIndices)
{
    vertex_cache_detail::reorderTriangles(triangleCount, firstVertex, vertexCount, indices, outIndices);
}

void reorderTrianglesForVertexCache32(uint32_t triangleCount, uint32_t firstVertex, uint32_t vertexCount,
                                      const uint32_t* indices, uint32_t* outIndices)
{
    vertex_cache_detail::reorderTriangles(triangleCount, firstVertex, vertexCount, indices, outIndices);
}

