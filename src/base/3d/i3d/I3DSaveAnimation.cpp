#include "base/3d/i3d/I3DSaveAnimation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "base/3d/animation/CharacterSet.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/3d/i3d/I3DSave.h"
#include "base/3d/i3d/I3DSaveStream.h"
#include "base/3d/animation/AnimationClip.h"
#include "base/3d/animation/AnimationKeyframe.h"
#include "base/3d/animation/AnimationTrack.h"
#include "base/misc/MathUtil.h"

namespace i3d_save_animation_detail
{
// The bound node a track animates, when it is among the saved nodes.
const ScenegraphNode* findSavedTrackNode(const CharacterSet& set, const AnimationTrack& track,
                                         const std::unordered_set<const ScenegraphNode*>& nodes)
{
    const std::vector<TransformGroup*>& bound = set.getBoundNodes();
    const int32_t index = track.getNodeIndex();
    if (index < 0 || static_cast<size_t>(index) >= bound.size())
        return nullptr;
    const ScenegraphNode* node = bound[index];
    return nodes.count(node) != 0 ? node : nullptr;
}

// Euler angles in radians of the stored rotation, normalised first: quantisation leaves it a little
// off unit length.
Vector3 keyframeEulerRadians(const AnimationKeyframe& keyframe)
{
    Quaternion q = keyframe.getRotation();
    const float length = std::sqrt(q.dot(q));
    if (length > 0.0f)
        q = Quaternion(q.w / length, q.x / length, q.y / length, q.z / length);
    else
        q = Quaternion();
    Vector3 euler;
    MathUtil::quaternionToEuler(q, euler);
    return euler;
}

uint32_t paddedNameSize(const std::string& name)
{
    return 4 + ((static_cast<uint32_t>(name.size()) + 3) & ~3u);
}

class AnimationBodyWriter
{
public:
    explicit AnimationBodyWriter(std::vector<uint8_t>& data) : mData(data) {}
    void writeUInt32(uint32_t value)
    {
        std::memcpy(mData.data() + mPosition, &value, 4);
        mPosition += 4;
    }
    void writeFloat(float value)
    {
        std::memcpy(mData.data() + mPosition, &value, 4);
        mPosition += 4;
    }
    void writeVector3(const Vector3& value)
    {
        writeFloat(value.x);
        writeFloat(value.y);
        writeFloat(value.z);
    }
    // The buffer is zero-filled, so the padding is already there.
    void writeName(const std::string& name)
    {
        writeUInt32(static_cast<uint32_t>(name.size()));
        std::memcpy(mData.data() + mPosition, name.data(), name.size());
        mPosition += (name.size() + 3) & ~static_cast<size_t>(3);
    }
    size_t getPosition() const { return mPosition; }

private:
    std::vector<uint8_t>& mData;
    size_t mPosition = 0;
};
} // namespace i3d_save_animation_detail

namespace I3DSave
{
void writeAnimationSets(const std::vector<CharacterSet*>& sets, const std::unordered_set<const ScenegraphNode*>& nodes,
                        FileOutputStream& out)
{
    using namespace i3d_save_animation_detail;
    const float toDegrees = 180.0f / 3.14159265358979323846f;
    for (const CharacterSet* set : sets)
    {
        out.writeString("      <AnimationSet");
        writeNameAttribute(out, set->getName() ? set->getName() : "");
        out.writeString(">\n");
        for (uint32_t c = 0; c < set->getNumClips(); ++c)
        {
            const AnimationClip* clip = set->getClip(c);
            out.writeString("        <Clip");
            writeNameAttribute(out, clip->getName().c_str());
            writeFloatAttribute(out, "duration", clip->getDuration());
            out.writeString(">\n");
            for (uint32_t t = 0; t < clip->getNumTracks(); ++t)
            {
                const AnimationTrack* track = clip->getTrack(t);
                const ScenegraphNode* node = findSavedTrackNode(*set, *track, nodes);
                if (node == nullptr)
                    continue;
                out.writeString("          <Keyframes");
                writeUIntAttribute(out, "nodeId", node->getId());
                out.writeString(">\n");
                for (uint32_t k = 0; k < track->getNumKeyframes(); ++k)
                {
                    const AnimationKeyframe& keyframe = *track->getKeyframe(k);
                    const uint16_t flags = keyframe.flags;
                    out.writeString("            <Keyframe");
                    writeFloatAttribute(out, "time", keyframe.time);
                    if (flags & AnimationKeyframe::FLAG_TRANSLATION)
                    {
                        const Vector3 translation = keyframe.getTranslation();
                        const float values[3] = {translation.x, translation.y, translation.z};
                        writeFloatListAttribute(out, "translation", values, 3);
                        if (!(flags & AnimationKeyframe::FLAG_TRANSLATION_EASE_IN))
                            writeTextAttribute(out, "iptin", "linear");
                        if (!(flags & AnimationKeyframe::FLAG_TRANSLATION_EASE_OUT))
                            writeTextAttribute(out, "iptout", "linear");
                    }
                    if (flags & AnimationKeyframe::FLAG_ROTATION)
                    {
                        const Vector3 euler = keyframeEulerRadians(keyframe);
                        const float values[3] = {euler.x * toDegrees, euler.y * toDegrees, euler.z * toDegrees};
                        writeFloatListAttribute(out, "rotation", values, 3);
                        if (!(flags & AnimationKeyframe::FLAG_ROTATION_EASE_IN))
                            writeTextAttribute(out, "iprin", "linear");
                        if (!(flags & AnimationKeyframe::FLAG_ROTATION_EASE_OUT))
                            writeTextAttribute(out, "iprout", "linear");
                    }
                    if (flags & AnimationKeyframe::FLAG_SCALE)
                    {
                        const Vector3 scale = keyframe.getScale();
                        const float values[3] = {scale.x, scale.y, scale.z};
                        writeFloatListAttribute(out, "scale", values, 3);
                        if (!(flags & AnimationKeyframe::FLAG_SCALE_EASE_IN))
                            writeTextAttribute(out, "ipsin", "linear");
                        if (!(flags & AnimationKeyframe::FLAG_SCALE_EASE_OUT))
                            writeTextAttribute(out, "ipsout", "linear");
                    }
                    if (flags & AnimationKeyframe::FLAG_VISIBILITY)
                        writeBoolAttribute(out, "visibility", (flags & AnimationKeyframe::FLAG_VISIBLE) != 0);
                    out.writeString("/>\n");
                }
                out.writeString("          </Keyframes>\n");
            }
            out.writeString("        </Clip>\n");
        }
        out.writeString("      </AnimationSet>\n");
    }
}

std::vector<uint8_t> buildAnimationFileData(const std::vector<CharacterSet*>& sets,
                                            const std::unordered_set<const ScenegraphNode*>& nodes)
{
    using namespace i3d_save_animation_detail;
    // The first pass sizes the buffer exactly; the second fills it in the same order.
    size_t size = 4;
    for (const CharacterSet* set : sets)
    {
        size += paddedNameSize(set->getName() ? set->getName() : "") + 4;
        for (uint32_t c = 0; c < set->getNumClips(); ++c)
        {
            const AnimationClip* clip = set->getClip(c);
            size += paddedNameSize(clip->getName()) + 8;
            for (uint32_t t = 0; t < clip->getNumTracks(); ++t)
            {
                const AnimationTrack* track = clip->getTrack(t);
                if (findSavedTrackNode(*set, *track, nodes) == nullptr)
                    continue;
                size += 8;
                for (uint32_t k = 0; k < track->getNumKeyframes(); ++k)
                {
                    const uint16_t flags = track->getKeyframe(k)->flags;
                    size += 8;
                    size += (flags & AnimationKeyframe::FLAG_TRANSLATION) ? 12 : 0;
                    size += (flags & AnimationKeyframe::FLAG_ROTATION) ? 12 : 0;
                    size += (flags & AnimationKeyframe::FLAG_SCALE) ? 12 : 0;
                }
            }
        }
    }

    std::vector<uint8_t> data(size, 0);
    AnimationBodyWriter writer(data);
    writer.writeUInt32(static_cast<uint32_t>(sets.size()));
    // Bits 0 to 9 and the visible bit.
    const uint32_t writtenFlags = 0x3ffu | AnimationKeyframe::FLAG_VISIBLE;
    for (const CharacterSet* set : sets)
    {
        writer.writeName(set->getName() ? set->getName() : "");
        writer.writeUInt32(set->getNumClips());
        for (uint32_t c = 0; c < set->getNumClips(); ++c)
        {
            const AnimationClip* clip = set->getClip(c);
            writer.writeName(clip->getName());
            writer.writeFloat(clip->getDuration());
            uint32_t written = 0;
            for (uint32_t t = 0; t < clip->getNumTracks(); ++t)
                written += findSavedTrackNode(*set, *clip->getTrack(t), nodes) != nullptr ? 1 : 0;
            writer.writeUInt32(written);
            for (uint32_t t = 0; t < clip->getNumTracks(); ++t)
            {
                const AnimationTrack* track = clip->getTrack(t);
                const ScenegraphNode* node = findSavedTrackNode(*set, *track, nodes);
                if (node == nullptr)
                    continue;
                writer.writeUInt32(node->getId());
                writer.writeUInt32(track->getNumKeyframes());
                for (uint32_t k = 0; k < track->getNumKeyframes(); ++k)
                {
                    const AnimationKeyframe& keyframe = *track->getKeyframe(k);
                    writer.writeFloat(keyframe.time);
                    writer.writeUInt32(keyframe.flags & writtenFlags);
                    if (keyframe.hasTranslation())
                        writer.writeVector3(keyframe.getTranslation());
                    if (keyframe.hasRotation())
                        writer.writeVector3(keyframeEulerRadians(keyframe));
                    if (keyframe.hasScale())
                        writer.writeVector3(keyframe.getScale());
                }
            }
        }
    }
    return data;
}

void buildRestTransforms(SaveTables& tables)
{
    for (const CharacterSet* set : tables.animationSetList)
    {
        const CharacterSet::CharacterSetSource& source = *set->getSource();
        const std::vector<TransformGroup*>& bound = set->getBoundNodes();
        // The channels each bound node's tracks key, over all clips.
        std::vector<uint32_t> channels(bound.size(), 0);
        for (uint32_t c = 0; c < set->getNumClips(); ++c)
        {
            const AnimationClip* clip = set->getClip(c);
            for (uint32_t t = 0; t < clip->getNumTracks(); ++t)
            {
                const AnimationTrack* track = clip->getTrack(t);
                const int32_t index = track->getNodeIndex();
                if (index >= 0 && static_cast<size_t>(index) < channels.size())
                    channels[index] |= track->getChannelMask();
            }
        }
        const size_t recorded = std::min({source.mBindTranslations.size(), source.mBindRotations.size(),
                                          source.mBindScales.size(), source.mBindVisibility.size()});
        for (size_t i = 0; i < bound.size() && i < recorded; ++i)
        {
            const ScenegraphNode* node = bound[i];
            if (channels[i] == 0 || tables.nodes.count(node) == 0)
                continue;
            RestTransform rest;
            rest.translation = source.mBindTranslations[i];
            MathUtil::quaternionToEuler(source.mBindRotations[i], rest.rotation);
            rest.scale = source.mBindScales[i];
            rest.visible = source.mBindVisibility[i];
            rest.channels = channels[i];
            tables.restTransforms[node] = rest;
        }
    }
}
} // namespace I3DSave
