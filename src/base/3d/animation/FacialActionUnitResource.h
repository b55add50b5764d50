#pragma once
// Face-bone poses as a resource (type id 7): one pose per bone and keyframe, read from the
// character set of the first child of a character's root node that has one, for the facial
// animation player. A resource created by name through its loader has no root node and fails to
// load; the set-up for a character builds it with the root.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/misc/Resource.h"

class ScenegraphNode;

class FacialActionUnitResource : public Resource
{
public:
    struct Pose
    {
        float translation[3] = {0.0f, 0.0f, 0.0f};
        // w, x, y, z.
        float rotation[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    };

    FacialActionUnitResource(const char* name, int32_t typeId);
    // For the character below rootNode (not owned; it must outlive the load).
    FacialActionUnitResource(const char* name, int32_t typeId, ScenegraphNode* rootNode);

    bool beginLoad(bool synchronous) override;
    bool stream(IRenderDevice* renderDevice, IAudioDevice* audioDevice, LuauScriptSystem* scriptSystem) override;

    // The entry at bone + pose * bone count, or the identity pose at or past the table's end.
    const Pose& getPose(uint32_t bone, uint32_t pose) const;
    uint32_t getNumBones() const { return mNumBones; }
    uint32_t getNumPoses() const { return mNumPoses; }
    ScenegraphNode* getRootNode() const { return mRootNode; }
    // The bone's index, or -1 when no bone has that name.
    int32_t getBoneIndex(const char* name) const;

protected:
    ScenegraphNode* mRootNode = nullptr;
    uint32_t mNumBones = 0;
    uint32_t mNumPoses = 0;
    std::map<std::string, uint32_t> mBoneIndices;
    std::vector<Pose> mPoses;
};
