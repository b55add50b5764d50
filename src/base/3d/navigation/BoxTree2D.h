#pragma once
// A flat bounding-box tree over rectangles in the ground plane, for finding the few items among
// thousands (road segments, walking-network segments) whose rectangles overlap a query rectangle.
// The nodes lie in one array in depth-first order: the left child of inner node i is i + 1 and the
// right child follows the left subtree. An inner node stores its subtree size, so a query skips a
// whole subtree with one addition and needs no stack:
//
//   for (uint32_t i = 0, end = BoxTree2D::getNumNodes(nodes); i < end;)
//       if (!overlaps(nodes[i].bounds, query)) i += nodes[i].getSkip();
//       else { if (nodes[i].isLeaf()) visit(nodes[i].getValue()); ++i; }
#include <cstdint>

class BoxTree2D
{
public:
    // min0, min1, max0, max1 (users pass minX, minZ, maxX, maxZ).
    struct Rect
    {
        float min0 = 0.0f;
        float min1 = 0.0f;
        float max0 = 0.0f;
        float max1 = 0.0f;

        bool overlaps(const Rect& o) const
        {
            return min0 <= o.max0 && o.min0 <= max0 && min1 <= o.max1 && o.min1 <= max1;
        }
    };

    struct Node
    {
        Rect bounds;
        // Bit 0 set: a leaf holding value word >> 1; clear: an inner node whose subtree (itself
        // included) has word >> 1 nodes.
        uint32_t word = 0;

        bool isLeaf() const { return (word & 1u) != 0; }
        uint32_t getValue() const { return word >> 1; }
        // How far a query moves on when this node's bounds miss.
        uint32_t getSkip() const { return isLeaf() ? 1u : word >> 1; }
    };

    // Replaces the array owned through nodes (delete[]) by a tree over count items: values[i] and
    // rects[i] describe item i, and both arrays are reordered in place. A tree over n items has
    // 2n - 1 nodes; count 0 frees the array and leaves nodes null.
    static void build(Node*& nodes, uint32_t count, uint32_t* values, Rect* rects);
    // The node count of a tree built by build (0 for null).
    static uint32_t getNumNodes(const Node* nodes)
    {
        if (nodes == nullptr)
            return 0;
        return nodes[0].isLeaf() ? 1u : nodes[0].word >> 1;
    }

private:
    static void buildRange(Node* nodes, uint32_t n, uint32_t* values, Rect* rects, uint32_t index);
};
