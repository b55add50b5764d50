#pragma once
// The mesh that procedural placement uses as a height manipulator. It remembers the file it was
// created from, which the scene writer looks up among the scene's files.
#include <string>

#include "base/3d/scene/IndexedTriangleSetGeometry.h"

class PPHeightManipulatorGeometry : public IndexedTriangleSetGeometry
{
public:
    PPHeightManipulatorGeometry(const char* name, std::unique_ptr<IndexedTriangleSet> set, const Vector3& sphereCentre,
                                float sphereRadius, const char* fileName)
        : IndexedTriangleSetGeometry(name, std::move(set), sphereCentre, sphereRadius, 0, nullptr),
          mFileName(fileName != nullptr ? fileName : "")
    {
        mGeometryFlags |= FLAG_HEIGHT_MANIPULATOR;
    }

    // A copy of the file name exactly as stored.
    std::string getFileName() const { return mFileName; }

private:
    std::string mFileName;
};
