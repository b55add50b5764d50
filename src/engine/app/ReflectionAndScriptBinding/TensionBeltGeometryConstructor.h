#pragma once
// The native object of the script class TensionBeltGeometryConstructor: the description of a
// tension belt (a strap stretched between two fixed points around the shapes it holds down) that
// scripts collect before the belt is built as a new shape. Nodes and the material are referenced,
// not owned.
#include <vector>

#include "base/misc/Vector3.h"

class TransformGroup;
class QsShape;
class QsMaterial;

struct TensionBeltGeometryConstructor
{
    struct BeltShape
    {
        QsShape* shape = nullptr;
        // Two ranges of the texture coordinate u.
        float firstUMin = 0.0f;
        float firstUMax = 0.0f;
        float secondUMin = 0.0f;
        float secondUMax = 0.0f;
    };
    struct IntersectionPoint
    {
        float values[6] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    };

    float width = 0.0f;
    float maxEdgeLength = 1.0f;
    float uvScale = 1.0f;
    float geometryBias = 0.0f;
    std::vector<Vector3> attachments;
    TransformGroup* fixedPoints[2] = {nullptr, nullptr};
    // Where the finished belt is placed.
    TransformGroup* linkNode = nullptr;
    // None: the construction uses the default material.
    QsMaterial* material = nullptr;
    std::vector<BeltShape> shapes;
    std::vector<IntersectionPoint> intersectionPoints;
};
