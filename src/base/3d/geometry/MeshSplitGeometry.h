#pragma once
// Cuttable meshes (trees that can be felled and cut into pieces). The conversion of an ordinary
// mesh into its cuttable form is the entry point the scene loader uses for shapes that ask for a
// split type on a plain mesh.
#include <cstdint>

class Geometry;
class IndexedTriangleSet;

class MeshSplitGeometry
{
public:
    // A new cuttable geometry (no references) built from the mesh, or null when the mesh cannot be
    // cut. Cutting is not available in this build, so every mesh stays an ordinary mesh.
    static Geometry* createFromGeometry(const char* name, const IndexedTriangleSet* mesh, int32_t loadMode);
};
