#pragma once
// The skeleton animation binding of a set of nodes. Every node bound to it as a bone holds one
// counted reference, which the node's destructor releases; the last release destroys the set.
// The clips and the rest pose of the bones live in a shared source, so that copies of a character
// (cloned node trees) share one set of clips; the set itself holds the bound nodes in binding
// order, node i being animated by track i of every clip.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "base/misc/Entity.h"
#include "base/misc/Quaternion.h"
#include "base/misc/RefCounted.h"
#include "base/misc/Vector3.h"

class AnimationClip;
class ScenegraphNode;
class TransformGroup;

class CharacterSet : public RefCounted, public Entity
{
public:
    class CharacterSetSource : public RefCounted
    {
    public:
        CharacterSetSource();
        ~CharacterSetSource() override;

        // Union of the channels (AnimationKeyframe::FLAG_TRANSLATION ... FLAG_VISIBILITY) that the
        // tracks of all clips key.
        uint32_t mChannelFlags = 0;
        // The rest pose, one entry per bound node: what each node had when the source was first
        // bound. Clones reuse it.
        std::vector<Vector3> mBindTranslations;
        std::vector<Quaternion> mBindRotations;
        std::vector<Vector3> mBindScales;
        std::vector<bool> mBindVisibility;
        std::vector<std::unique_ptr<AnimationClip>> mClips;
    };

    // Shares source, or makes a new empty one when it is null. Not enabled until bound.
    CharacterSet(const char* name, CharacterSetSource* source = nullptr);
    ~CharacterSet() override;

    // Takes the clip: its track channels join the source's channel flags.
    void addClip(std::unique_ptr<AnimationClip> clip);
    // Binds the nodes in order; each bound node refers to the set. The first binding of a source
    // records the rest pose. Logs and stops at an entry that is no transform group, and when a clip
    // has fewer tracks than there are bound nodes; the set stays disabled then.
    void bindNodes(ScenegraphNode* const* nodes, uint32_t count);
    // The first clip of that exact name, or -1.
    int32_t getClipIndex(const char* name) const;

    CharacterSetSource* getSource() const { return mSource; }
    uint32_t getNumClips() const { return static_cast<uint32_t>(mSource->mClips.size()); }
    AnimationClip* getClip(uint32_t index) const { return mSource->mClips[index].get(); }
    const std::vector<TransformGroup*>& getBoundNodes() const { return mBoundNodes; }
    bool isEnabled() const { return mEnabled; }

    // A new set of the same name and source bound to the copies (nodeMap: source node to copy) of
    // this set's nodes, in the same order. Creates nothing and warns when a node has no copy.
    static bool cloneForNodes(CharacterSet* set, const std::map<ScenegraphNode*, ScenegraphNode*>& nodeMap);

private:
    CharacterSetSource* mSource;
    bool mEnabled = false;
    bool mDirty = false;
    std::vector<TransformGroup*> mBoundNodes;
};
