#include "base/3d/navigation/BoxTree2D.h"

#include <algorithm>
#include <utility>

void BoxTree2D::build(Node*& nodes, uint32_t count, uint32_t* values, Rect* rects)
{
    if (count == 0)
    {
        delete[] nodes;
        nodes = nullptr;
        return;
    }
    Node* fresh = new Node[2 * static_cast<size_t>(count) - 1]();
    delete[] nodes;
    nodes = fresh;
    buildRange(nodes, count, values, rects, 0);
}

void BoxTree2D::buildRange(Node* nodes, uint32_t n, uint32_t* values, Rect* rects, uint32_t index)
{
    // The right half continues in this loop, so the depth of recursion follows only left halves.
    for (;;)
    {
        Node& node = nodes[index];
        if (n == 1)
        {
            node.bounds = rects[0];
            node.word = values[0] * 2u + 1u;
            return;
        }
        Rect bounds = rects[0];
        for (uint32_t i = 1; i < n; ++i)
        {
            bounds.min0 = std::min(bounds.min0, rects[i].min0);
            bounds.min1 = std::min(bounds.min1, rects[i].min1);
            bounds.max0 = std::max(bounds.max0, rects[i].max0);
            bounds.max1 = std::max(bounds.max1, rects[i].max1);
        }
        node.bounds = bounds;
        node.word = 4u * n - 2u;

        const bool axis0 = (bounds.max0 - bounds.min0) * 0.5f >= (bounds.max1 - bounds.min1) * 0.5f;
        const float mid = axis0 ? (bounds.min0 + bounds.max0) * 0.5f : (bounds.min1 + bounds.max1) * 0.5f;
        uint32_t j = 0;
        uint32_t k = n;
        while (j != k)
        {
            const Rect& r = rects[j];
            const float centre = axis0 ? (r.min0 + r.max0) * 0.5f : (r.min1 + r.max1) * 0.5f;
            if (centre >= mid)
            {
                std::swap(rects[j], rects[k - 1]);
                std::swap(values[j], values[k - 1]);
                --k;
            }
            else
            {
                ++j;
            }
        }
        // Items that all fall on one side (equal centres) are split by their order instead.
        if (k == 0 || k == n)
            k = n / 2;

        buildRange(nodes, k, values, rects, index + 1);
        n -= k;
        values += k;
        rects += k;
        index += 2 * k;
    }
}
