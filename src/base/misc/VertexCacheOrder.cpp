#include "base/misc/VertexCacheOrder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <memory>
#include <vector>

namespace vertex_cache_detail
{
constexpr uint32_t CACHE_SIZE = 64;
constexpr float POSITION_FALLOFF = 0.016393442f; // 1 / (64 - 3)

// A candidate triangle and its score as one key: the score's bits above the triangle number. The
// score of a triangle that still waits is positive, and positive floats order like their bits, so
// the larger key is the larger score and among equal scores the larger triangle number: the
// emitted order depends only on the scores.
using Candidate = uint64_t;

inline Candidate makeCandidate(float score, uint32_t triangle)
{
    return (static_cast<uint64_t>(std::bit_cast<uint32_t>(score)) << 32) | triangle;
}

inline uint32_t candidateTriangle(Candidate candidate)
{
    return static_cast<uint32_t>(candidate);
}

inline float candidateScore(Candidate candidate)
{
    return std::bit_cast<float>(static_cast<uint32_t>(candidate >> 32));
}

struct VertexState
{
    float score;
    // In the simulated cache, -1 outside it.
    int32_t cachePosition;
};

// Waiting-triangle counts below this take their score part from a table.
constexpr uint32_t VALENCE_TABLE_SIZE = 64;

struct CacheScoreTable
{
    float byPosition[CACHE_SIZE];
    float byRemaining[VALENCE_TABLE_SIZE];

    CacheScoreTable()
    {
        byRemaining[0] = 0.0f;
        for (uint32_t r = 1; r < VALENCE_TABLE_SIZE; ++r)
            byRemaining[r] = 2.0f / std::sqrt(static_cast<float>(r));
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
    const float valencePart = remaining < VALENCE_TABLE_SIZE ? table.byRemaining[remaining]
                                                               : 2.0f / std::sqrt(static_cast<float>(remaining));
    return cachePart + valencePart;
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
    // Arrays that are written whole before they are read are not zero-filled first.
    std::unique_ptr<uint32_t[]> lists = std::make_unique_for_overwrite<uint32_t[]>(cornerCount);
    for (uint32_t t = 0; t < triangleCount; ++t)
    {
        for (uint32_t c = 0; c < 3; ++c)
        {
            const uint32_t v = static_cast<uint32_t>(indices[3 * t + c]) - firstVertex;
            lists[listEnd[v]++] = t;
        }
    }

    // Score and cache position side by side: the triangle scan reads both of every corner.
    std::unique_ptr<VertexState[]> vertices = std::make_unique_for_overwrite<VertexState[]>(vertexCount);
    for (uint32_t v = 0; v < vertexCount; ++v)
        vertices[v] = {scoreVertex(table, -1, remaining[v]), -1};

    auto triangleScore = [&](uint32_t t) {
        const T* corner = indices + 3 * t;
        return vertices[corner[0] - firstVertex].score + vertices[corner[1] - firstVertex].score +
               vertices[corner[2] - firstVertex].score;
    };
    auto touchesCache = [&](uint32_t t) {
        const T* corner = indices + 3 * t;
        return vertices[corner[0] - firstVertex].cachePosition >= 0 ||
               vertices[corner[1] - firstVertex].cachePosition >= 0 ||
               vertices[corner[2] - firstVertex].cachePosition >= 0;
    };

    // The best triangle is searched in two places. Triangles with a cached vertex are scored afresh
    // after every step (every cached vertex moves, so nearly all their scores change). The others
    // wait in a heap: their scores depend only on their waiting counts, and those change only when
    // a neighbour is emitted, which puts the triangle next to the cache. A triangle enters the heap
    // at the start and again whenever its last cached vertex leaves the cache; entries of emitted
    // triangles, of triangles next to the cache and with outdated scores are dropped when they
    // surface. A heap entry's score never exceeds the triangle's current score, so the larger of
    // the two searches is the best triangle overall.
    std::vector<uint8_t> emitted(triangleCount, 0);
    std::unique_ptr<uint32_t[]> emissionStep = std::make_unique_for_overwrite<uint32_t[]>(triangleCount);
    std::vector<Candidate> heap;
    heap.reserve(triangleCount);
    for (uint32_t t = 0; t < triangleCount; ++t)
        heap.push_back(makeCandidate(triangleScore(t), t));
    std::make_heap(heap.begin(), heap.end());
    auto isLiveHeapEntry = [&](const Candidate& entry) {
        const uint32_t t = candidateTriangle(entry);
        return !emitted[t] && !touchesCache(t) && triangleScore(t) == candidateScore(entry);
    };

    // Vertex numbers, most recently used first; DONE marks finished vertices.
    constexpr uint32_t DONE = 0x80000000u;
    std::array<uint32_t, CACHE_SIZE> cache;
    uint32_t cacheCount = 0;
    std::array<uint32_t, CACHE_SIZE + 3> next;
    // The cached vertices that still have waiting triangles.
    std::array<uint32_t, CACHE_SIZE> live;
    uint32_t liveCount = 0;
    // 0 when no triangle waits next to the cache.
    Candidate bestNearCache = 0;

    for (uint32_t step = 0; step < triangleCount; ++step)
    {
        // Heap entries are looked at only while they beat the best triangle next to the cache:
        // below it, none can win.
        uint32_t t = candidateTriangle(bestNearCache);
        while (!heap.empty() && heap.front() > bestNearCache)
        {
            const Candidate top = heap.front();
            std::pop_heap(heap.begin(), heap.end());
            heap.pop_back();
            if (isLiveHeapEntry(top))
            {
                t = candidateTriangle(top);
                break;
            }
        }
        emitted[t] = 1;
        emissionStep[t] = step;

        uint32_t corners[3];
        for (uint32_t c = 0; c < 3; ++c)
        {
            const uint32_t v = static_cast<uint32_t>(indices[3 * t + c]) - firstVertex;
            corners[c] = v;
            // Entry order within a list does not matter (the search order does not change the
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
        // Entries of vertices without waiting triangles carry DONE: they still take their place in
        // the cache, but nothing reads their position or score again, so neither is kept up.
        uint32_t nextCount = 0;
        for (uint32_t c = 0; c < 3; ++c)
        {
            bool repeated = false;
            for (uint32_t d = 0; d < c; ++d)
                repeated = repeated || corners[d] == corners[c];
            if (!repeated)
                next[nextCount++] = corners[c] | (remaining[corners[c]] == 0 ? DONE : 0u);
        }
        for (uint32_t p = 0; p < cacheCount; ++p)
        {
            const uint32_t entry = cache[p];
            // A finished vertex is no corner of a waiting triangle.
            if ((entry & DONE) == 0 && (entry == corners[0] || entry == corners[1] || entry == corners[2]))
                continue;
            next[nextCount++] = entry;
        }
        cacheCount = nextCount < CACHE_SIZE ? nextCount : CACHE_SIZE;
        liveCount = 0;
        for (uint32_t p = 0; p < cacheCount; ++p)
        {
            const uint32_t entry = next[p];
            cache[p] = entry;
            if ((entry & DONE) != 0)
                continue;
            vertices[entry] = {scoreVertex(table, static_cast<int32_t>(p), remaining[entry]), static_cast<int32_t>(p)};
            live[liveCount++] = entry;
        }

        // Waiting triangles of the vertices that left the cache go back to the heap once none of
        // their vertices is cached.
        for (uint32_t p = CACHE_SIZE; p < nextCount; ++p)
        {
            const uint32_t v = next[p];
            if ((v & DONE) != 0)
                continue;
            vertices[v] = {scoreVertex(table, -1, remaining[v]), -1};
        }
        for (uint32_t p = CACHE_SIZE; p < nextCount; ++p)
        {
            const uint32_t v = next[p];
            if ((v & DONE) != 0)
                continue;
            for (uint32_t e = listStart[v]; e < listEnd[v]; ++e)
            {
                const uint32_t other = lists[e];
                if (!touchesCache(other))
                {
                    heap.push_back(makeCandidate(triangleScore(other), other));
                    std::push_heap(heap.begin(), heap.end());
                }
            }
        }

        bestNearCache = 0;
        for (uint32_t i = 0; i < liveCount; ++i)
        {
            const uint32_t v = live[i];
            const int32_t position = vertices[v].cachePosition;
            for (uint32_t e = listStart[v]; e < listEnd[v]; ++e)
            {
                // A triangle with several cached vertices is scored from the one nearest the front.
                const uint32_t other = lists[e];
                const T* corner = indices + 3 * other;
                const VertexState& a = vertices[corner[0] - firstVertex];
                const VertexState& b = vertices[corner[1] - firstVertex];
                const VertexState& c = vertices[corner[2] - firstVertex];
                if (static_cast<uint32_t>(a.cachePosition) < static_cast<uint32_t>(position) ||
                    static_cast<uint32_t>(b.cachePosition) < static_cast<uint32_t>(position) ||
                    static_cast<uint32_t>(c.cachePosition) < static_cast<uint32_t>(position))
                    continue;
                bestNearCache = std::max(bestNearCache, makeCandidate(a.score + b.score + c.score, other));
            }
        }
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

