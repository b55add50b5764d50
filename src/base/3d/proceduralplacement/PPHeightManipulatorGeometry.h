#pragma once
// The mesh that procedural placement uses as a height manipulator. It remembers the file it was
// created from, which the scene writer looks up among the scene's files, and carries the settings
// of how it changes the heights under it: the kind of change (a stamp of the mesh, noise, or
// smoothing), how the result meets the existing heights, the noise parameters, the falloff at its
// border, and its size.
#include <algorithm>
#include <cstdint>
#include <string>

#include "base/3d/scene/IndexedTriangleSetGeometry.h"
#include "base/misc/IndexedTriangleSet.h"

class ScenegraphNode;

class PPHeightManipulatorGeometry : public IndexedTriangleSetGeometry
{
public:
    enum Type : uint32_t
    {
        TYPE_STAMP = 0,
        TYPE_NOISE = 1,
        TYPE_SMOOTH = 2
    };
    enum Mode : uint32_t
    {
        MODE_MIN = 0,
        MODE_MAX = 1,
        MODE_REPLACE = 2
    };

    // The extent starts as the size of the mesh's bounds (width along x, depth along z, whole
    // units; height along y).
    PPHeightManipulatorGeometry(const char* name, std::unique_ptr<IndexedTriangleSet> set, const Vector3& sphereCentre,
                                float sphereRadius, const char* fileName)
        : IndexedTriangleSetGeometry(name, std::move(set), sphereCentre, sphereRadius, 0, nullptr),
          mFileName(fileName != nullptr ? fileName : "")
    {
        mGeometryFlags |= FLAG_HEIGHT_MANIPULATOR;
        if (mTriangleSet && mTriangleSet->mNumVertices > 0 && mTriangleSet->mPositions)
        {
            Vector3 minimum, maximum;
            mTriangleSet->getBounds(minimum, maximum);
            mExtentWidth = static_cast<uint32_t>(std::max(0.0f, maximum.x - minimum.x));
            mExtentDepth = static_cast<uint32_t>(std::max(0.0f, maximum.z - minimum.z));
            mExtentHeight = std::max(0.0f, maximum.y - minimum.y);
        }
    }

    // A copy of the file name exactly as stored.
    std::string getFileName() const { return mFileName; }

    uint32_t getType() const { return mType; }
    void setType(uint32_t type) { mType = type; }
    uint32_t getMode() const { return mMode; }
    void setMode(uint32_t mode) { mMode = mode; }
    int32_t getNoiseSeed() const { return mNoiseSeed; }
    void setNoiseSeed(int32_t seed) { mNoiseSeed = seed; }
    float getNoiseFrequency() const { return mNoiseFrequency; }
    void setNoiseFrequency(float frequency) { mNoiseFrequency = frequency; }
    float getNoisePersistence() const { return mNoisePersistence; }
    void setNoisePersistence(float persistence) { mNoisePersistence = persistence; }
    int32_t getNoiseOctave() const { return mNoiseOctave; }
    void setNoiseOctave(int32_t octave) { mNoiseOctave = octave; }
    float getFalloff() const { return mFalloff; }
    void setFalloff(float falloff) { mFalloff = falloff; }
    float getFalloffEdgeWeight() const { return mFalloffEdgeWeight; }
    void setFalloffEdgeWeight(float weight) { mFalloffEdgeWeight = weight; }

    uint32_t getExtentWidth() const { return mExtentWidth; }
    uint32_t getExtentDepth() const { return mExtentDepth; }
    float getExtentHeight() const { return mExtentHeight; }
    void setExtent(uint32_t width, float height, uint32_t depth)
    {
        mExtentWidth = width;
        mExtentHeight = height;
        mExtentDepth = depth;
    }

    // The node the manipulator mesh was loaded from (not owned); null for a mesh made in place.
    ScenegraphNode* getSourceNode() const { return mSourceNode; }
    void setSourceNode(ScenegraphNode* node) { mSourceNode = node; }

private:
    std::string mFileName;
    uint32_t mType = TYPE_STAMP;
    uint32_t mMode = MODE_REPLACE;
    int32_t mNoiseSeed = 1;
    float mNoiseFrequency = 0.25f;
    float mNoisePersistence = 0.6f;
    int32_t mNoiseOctave = 8;
    float mFalloff = 0.0f;
    float mFalloffEdgeWeight = 0.0f;
    uint32_t mExtentWidth = 0;
    uint32_t mExtentDepth = 0;
    float mExtentHeight = 0.0f;
    ScenegraphNode* mSourceNode = nullptr;
};
