#include <gtest/gtest.h>

#include <string>

#include "base/3d/i3d/I3DElementState.h"

TEST(I3DElementStateTest, RowsAreTheirStatesAndNameTheirChildrenByExactTag)
{
    const I3DElementState* states = getI3DElementStates();
    for (uint32_t i = 0; i < I3DStates::Count; ++i)
    {
        EXPECT_EQ(states[i].stateId, i);
        for (uint8_t child : states[i].children)
            EXPECT_TRUE(child == I3DElementState::END || child < I3DStates::Count) << "row " << i;
    }

    struct Case
    {
        uint32_t parent;
        const char* name;
        uint32_t state;
    };
    const Case cases[] = {
        {I3DStates::Document, "i3D", 2},
        {I3DStates::Document, "I3D", 0},
        {2, "Scene", 40},
        {2, "scene", 0},
        {5, "Texture", 0},        // a texture belongs inside a material
        {6, "Texture", 7},
        {21, "Vertices", 22},     // the same names take different states under different parents
        {31, "Vertices", 32},
        {22, "v", 23},
        {32, "v", 33},
        {54, "FoliageMultiLayer", 62},
        {61, "FoliageMultiLayer", 62},
        {40, "NavigationMesh", 49},
        {16, "NavigationMesh", 31},
        {41, "ReferenceNode", 42},
        {44, "TransformGroup", 41},
        {42, "TransformGroup", 0}, // reference nodes have no children
        {I3DStates::Ignored, "", 0},
        {83, "Object", 86},
        {80, "Object", 81},
        {86, "Arg", 85},
    };
    for (const Case& c : cases)
        EXPECT_EQ(matchI3DElement(c.parent, c.name), c.state) << c.parent << " " << c.name;
}
