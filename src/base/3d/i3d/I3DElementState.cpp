#include "base/3d/i3d/I3DElementState.h"

#include <cstring>

#include "base/3d/i3d/I3DLoad.h"

namespace i3d_element_state_detail
{
constexpr uint8_t E = I3DElementState::END;

// The children of Scene and of every node element, in the order they are tried.
#define I3D_NODE_CHILDREN {41, 44, 45, 46, 47, 48, 51, 49, 50, 43, 42, E}
#define I3D_NO_CHILDREN {E, E, E, E, E, E, E, E, E, E, E, E}

const I3DElementState gStates[I3DStates::Count] = {
    {"", 0, nullptr, nullptr, {0, E, E, E, E, E, E, E, E, E, E, E}},
    {"", 1, nullptr, nullptr, {2, E, E, E, E, E, E, E, E, E, E, E}},
    {"i3D", 2, &I3DLoad::startI3D, nullptr, {3, 5, 16, 36, 40, 87, 93, 76, E, E, E, E}},
    {"Files", 3, nullptr, nullptr, {4, E, E, E, E, E, E, E, E, E, E, E}},
    {"File", 4, &I3DLoad::startFile, nullptr, I3D_NO_CHILDREN},
    {"Materials", 5, nullptr, nullptr, {6, E, E, E, E, E, E, E, E, E, E, E}},
    {"Material", 6, &I3DLoad::startMaterial, &I3DLoad::endMaterial, {7, 8, 9, 10, 11, 12, 13, 15, 14, E, E, E}},
    {"Texture", 7, &I3DLoad::startTexture, nullptr, I3D_NO_CHILDREN},
    {"Normalmap", 8, &I3DLoad::startNormalmap, nullptr, I3D_NO_CHILDREN},
    {"Glossmap", 9, &I3DLoad::startGlossmap, nullptr, I3D_NO_CHILDREN},
    {"Emissivemap", 10, &I3DLoad::startEmissivemap, nullptr, I3D_NO_CHILDREN},
    {"Reflectionmap", 11, &I3DLoad::startReflectionmap, nullptr, I3D_NO_CHILDREN},
    {"Refractionmap", 12, &I3DLoad::startRefractionmap, nullptr, I3D_NO_CHILDREN},
    {"Custommap", 13, &I3DLoad::startCustommap, nullptr, I3D_NO_CHILDREN},
    {"CustomArrayOfTextures", 14, &I3DLoad::startCustomArrayOfTextures, nullptr, I3D_NO_CHILDREN},
    {"CustomParameter", 15, &I3DLoad::startCustomParameter, nullptr, I3D_NO_CHILDREN},
    {"Shapes", 16, &I3DLoad::startShapes, nullptr, {17, 19, 21, 30, 31, E, E, E, E, E, E, E}},
    {"NurbsCurve", 17, &I3DLoad::startNurbsCurve, &I3DLoad::endNurbsCurve, {18, E, E, E, E, E, E, E, E, E, E, E}},
    {"cv", 18, &I3DLoad::startNurbsCurveCV, nullptr, I3D_NO_CHILDREN},
    {"NurbSurface", 19, &I3DLoad::startNurbSurface, &I3DLoad::endNurbSurface, {20, E, E, E, E, E, E, E, E, E, E, E}},
    {"cv", 20, &I3DLoad::startNurbSurfaceCV, nullptr, I3D_NO_CHILDREN},
    {"IndexedTriangleSet", 21, &I3DLoad::startIndexedTriangleSet, &I3DLoad::endIndexedTriangleSet, {22, 24, 26, 28, E, E, E, E, E, E, E, E}},
    {"Vertices", 22, &I3DLoad::startTriangleSetVertices, nullptr, {23, E, E, E, E, E, E, E, E, E, E, E}},
    {"v", 23, &I3DLoad::startTriangleSetVertex, nullptr, I3D_NO_CHILDREN},
    {"Triangles", 24, &I3DLoad::startTriangles, nullptr, {25, E, E, E, E, E, E, E, E, E, E, E}},
    {"t", 25, &I3DLoad::startTriangle, nullptr, I3D_NO_CHILDREN},
    {"Subsets", 26, &I3DLoad::startSubsets, nullptr, {27, E, E, E, E, E, E, E, E, E, E, E}},
    {"Subset", 27, &I3DLoad::startSubset, nullptr, I3D_NO_CHILDREN},
    {"Attachments", 28, &I3DLoad::startAttachments, nullptr, {29, E, E, E, E, E, E, E, E, E, E, E}},
    {"Attachment", 29, &I3DLoad::startAttachment, nullptr, I3D_NO_CHILDREN},
    {"Precipitation", 30, &I3DLoad::startPrecipitation, nullptr, I3D_NO_CHILDREN},
    {"NavigationMesh", 31, &I3DLoad::startNavigationMeshShape, &I3DLoad::endNavigationMeshShape, {32, 34, E, E, E, E, E, E, E, E, E, E}},
    {"Vertices", 32, nullptr, nullptr, {33, E, E, E, E, E, E, E, E, E, E, E}},
    {"v", 33, &I3DLoad::startNavigationMeshVertex, nullptr, I3D_NO_CHILDREN},
    {"Nodes", 34, nullptr, nullptr, {35, E, E, E, E, E, E, E, E, E, E, E}},
    {"Node", 35, &I3DLoad::startNavigationMeshNode, nullptr, I3D_NO_CHILDREN},
    {"Dynamics", 36, nullptr, nullptr, {37, E, E, E, E, E, E, E, E, E, E, E}},
    {"ParticleSystem", 37, &I3DLoad::startParticleSystem, &I3DLoad::endParticleSystem, {38, 39, E, E, E, E, E, E, E, E, E, E}},
    {"Gravity", 38, &I3DLoad::startGravity, nullptr, I3D_NO_CHILDREN},
    {"Air", 39, &I3DLoad::startAir, nullptr, I3D_NO_CHILDREN},
    {"Scene", 40, &I3DLoad::startScene, &I3DLoad::endScene, I3D_NODE_CHILDREN},
    {"TransformGroup", 41, &I3DLoad::startTransformGroup, &I3DLoad::endNode, I3D_NODE_CHILDREN},
    {"ReferenceNode", 42, &I3DLoad::startReferenceNode, &I3DLoad::endNode, I3D_NO_CHILDREN},
    {"PPHeightManipulator", 43, nullptr, &I3DLoad::endNode, I3D_NO_CHILDREN},
    {"Shape", 44, &I3DLoad::startShape, &I3DLoad::endNode, I3D_NODE_CHILDREN},
    {"Camera", 45, &I3DLoad::startCamera, &I3DLoad::endNode, I3D_NODE_CHILDREN},
    {"Light", 46, &I3DLoad::startLight, &I3DLoad::endNode, I3D_NODE_CHILDREN},
    {"Dynamic", 47, &I3DLoad::startDynamic, &I3DLoad::endNode, I3D_NODE_CHILDREN},
    {"AudioSource", 48, &I3DLoad::startAudioSource, &I3DLoad::endNode, I3D_NODE_CHILDREN},
    {"NavigationMesh", 49, &I3DLoad::startNavigationMeshScenegraphNode, &I3DLoad::endNode, I3D_NODE_CHILDREN},
    {"Note", 50, &I3DLoad::startNote, &I3DLoad::endNode, I3D_NODE_CHILDREN},
    {"TerrainTransformGroup", 51, &I3DLoad::onTerrainStart, &I3DLoad::onTerrainEnd, {52, 54, 72, E, E, E, E, E, E, E, E, E}},
    {"OccluderLods", 52, nullptr, nullptr, {53, E, E, E, E, E, E, E, E, E, E, E}},
    {"OccluderLod", 53, &I3DLoad::onOccluderLodStart, nullptr, I3D_NO_CHILDREN},
    {"Layers", 54, nullptr, nullptr, {55, 57, 58, 59, 60, 62, 64, 68, 69, 61, E, E}},
    {"LayerAttributes", 55, nullptr, nullptr, {56, E, E, E, E, E, E, E, E, E, E, E}},
    {"LayerAttribute", 56, &I3DLoad::onLayerAttributeStart, nullptr, I3D_NO_CHILDREN},
    {"Layer", 57, &I3DLoad::onLayerStart, nullptr, I3D_NO_CHILDREN},
    {"OverlayLayer", 58, &I3DLoad::onOverlayLayerStart, nullptr, I3D_NO_CHILDREN},
    {"CombinedLayer", 59, &I3DLoad::onCombinedLayerStart, nullptr, I3D_NO_CHILDREN},
    {"CombinedOverlayLayer", 60, &I3DLoad::onCombinedOverlayLayerStart, nullptr, I3D_NO_CHILDREN},
    {"FoliageSystem", 61, nullptr, nullptr, {62, E, E, E, E, E, E, E, E, E, E, E}},
    {"FoliageMultiLayer", 62, nullptr, nullptr, {63, E, E, E, E, E, E, E, E, E, E, E}},
    {"FoliageType", 63, nullptr, nullptr, I3D_NO_CHILDREN},
    {"DetailLayer", 64, nullptr, nullptr, {65, 67, E, E, E, E, E, E, E, E, E, E}},
    {"Group", 65, nullptr, nullptr, {66, E, E, E, E, E, E, E, E, E, E, E}},
    {"Option", 66, nullptr, nullptr, I3D_NO_CHILDREN},
    {"DistanceTexture", 67, nullptr, nullptr, I3D_NO_CHILDREN},
    {"DisplacementLayer", 68, nullptr, nullptr, I3D_NO_CHILDREN},
    {"InfoLayer", 69, &I3DLoad::onInfoLayerStart, nullptr, {70, E, E, E, E, E, E, E, E, E, E, E}},
    {"Group", 70, &I3DLoad::onInfoLayerGroupStart, nullptr, {71, E, E, E, E, E, E, E, E, E, E, E}},
    {"Option", 71, &I3DLoad::onInfoLayerOptionStart, nullptr, I3D_NO_CHILDREN},
    {"ProceduralPlacementMasks", 72, nullptr, nullptr, {73, 74, E, E, E, E, E, E, E, E, E, E}},
    {"Mask", 73, nullptr, nullptr, I3D_NO_CHILDREN},
    {"IndexMask", 74, nullptr, nullptr, {75, E, E, E, E, E, E, E, E, E, E, E}},
    {"Option", 75, nullptr, nullptr, I3D_NO_CHILDREN},
    {"ProceduralPlacement", 76, nullptr, nullptr, {77, 80, 82, E, E, E, E, E, E, E, E, E}},
    {"Types", 77, nullptr, nullptr, {78, E, E, E, E, E, E, E, E, E, E, E}},
    {"Type", 78, nullptr, nullptr, {79, E, E, E, E, E, E, E, E, E, E, E}},
    {"Distance", 79, nullptr, nullptr, I3D_NO_CHILDREN},
    {"Objects", 80, nullptr, nullptr, {81, E, E, E, E, E, E, E, E, E, E, E}},
    {"Object", 81, nullptr, nullptr, I3D_NO_CHILDREN},
    {"Rules", 82, nullptr, nullptr, {83, E, E, E, E, E, E, E, E, E, E, E}},
    {"Rule", 83, nullptr, nullptr, {84, 86, E, E, E, E, E, E, E, E, E, E}},
    {"Script", 84, nullptr, nullptr, {85, E, E, E, E, E, E, E, E, E, E, E}},
    {"Arg", 85, nullptr, nullptr, I3D_NO_CHILDREN},
    {"Object", 86, nullptr, nullptr, {85, E, E, E, E, E, E, E, E, E, E, E}},
    {"Animation", 87, &I3DLoad::startAnimation, nullptr, {88, E, E, E, E, E, E, E, E, E, E, E}},
    {"AnimationSets", 88, nullptr, nullptr, {89, E, E, E, E, E, E, E, E, E, E, E}},
    {"AnimationSet", 89, &I3DLoad::startAnimationSet, &I3DLoad::endAnimationSet, {90, E, E, E, E, E, E, E, E, E, E, E}},
    {"Clip", 90, &I3DLoad::startClip, &I3DLoad::endClip, {91, E, E, E, E, E, E, E, E, E, E, E}},
    {"Keyframes", 91, &I3DLoad::startKeyframes, &I3DLoad::endKeyframes, {92, E, E, E, E, E, E, E, E, E, E, E}},
    {"Keyframe", 92, &I3DLoad::startKeyframe, nullptr, I3D_NO_CHILDREN},
    {"UserAttributes", 93, nullptr, nullptr, {94, E, E, E, E, E, E, E, E, E, E, E}},
    {"UserAttribute", 94, &I3DLoad::startUserAttribute, nullptr, {95, E, E, E, E, E, E, E, E, E, E, E}},
    {"Attribute", 95, &I3DLoad::startAttribute, nullptr, I3D_NO_CHILDREN},
};

#undef I3D_NODE_CHILDREN
#undef I3D_NO_CHILDREN
} // namespace i3d_element_state_detail

const I3DElementState* getI3DElementStates()
{
    return i3d_element_state_detail::gStates;
}

uint32_t matchI3DElement(uint32_t parent, const char* name)
{
    if (parent >= I3DStates::Count)
        return I3DStates::Ignored;
    const I3DElementState& row = i3d_element_state_detail::gStates[parent];
    for (uint32_t i = 0; i < I3DElementState::MAX_CHILDREN; ++i)
    {
        const uint8_t child = row.children[i];
        if (child == I3DElementState::END)
            break;
        if (std::strcmp(i3d_element_state_detail::gStates[child].tag, name) == 0)
            return child;
    }
    return I3DStates::Ignored;
}
