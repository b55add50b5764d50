// The Animation section: animation sets as XML below AnimationSets, or in an external animation file
// that the Animation element names. Each set becomes a character set whose clips hold one keyframe
// track per animated node; at the set's end it is bound to the scene's nodes.
#include <strings.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/3d/animation/CharacterSet.h"
#include "base/3d/scene/ScenegraphNode.h"
#include "base/3d/i3d/I3DLoad.h"
#include "base/3d/animation/AnimationClip.h"
#include "base/3d/animation/AnimationKeyframe.h"
#include "base/3d/animation/AnimationTrack.h"
#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/io/XmlAttributes.h"
#include "base/misc/Log.h"
#include "base/misc/RefCounted.h"
#include "base/misc/StringUtil.h"

// What one animation set needs while it is read: the set itself (the loader's reference), the clip
// and track being filled, and the set's node list (node ids in order of first appearance) with the
// position of each id in it.
struct I3DLoad::AnimationSetState
{
    RefCountedPtr<CharacterSet> set;
    std::unique_ptr<AnimationClip> clip;
    std::unique_ptr<AnimationTrack> track;
    int32_t nodeId = 0;
    std::vector<int32_t> nodeList;
    std::unordered_map<int32_t, uint32_t> nodeIndices;
};

void I3DLoad::AnimationSetStateDeleter::operator()(AnimationSetState* state) const
{
    delete state;
}

namespace i3d_load_animation_detail
{
// A track names its node by position in an int16.
constexpr uint32_t MAX_ANIMATED_NODES = 32768;
// Versions of the external animation file that are read; their bodies all share one layout.
constexpr uint32_t OLDEST_ANIMATION_FILE_VERSION = 4;
constexpr uint32_t NEWEST_ANIMATION_FILE_VERSION = 10;

// Decimal with optional leading white space and sign; reading stops at the first other character.
int32_t readSignedDecimal(const char* text)
{
    errno = 0;
    long value = std::strtol(text, nullptr, 10);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

void readFloat3(const char* text, Vector3& out)
{
    float values[3] = {0.0f, 0.0f, 0.0f};
    parseFloatList(text, values, 3, ' ');
    out = Vector3(values[0], values[1], values[2]);
}

// Gives the finished track its position in the set's node list (adding the node when it is new)
// and hands it to the clip. False when the set animates more nodes than a track can name.
bool appendTrack(I3DLoad::AnimationSetState& state, std::unique_ptr<AnimationTrack> track)
{
    auto found = state.nodeIndices.find(state.nodeId);
    uint32_t index;
    if (found != state.nodeIndices.end())
    {
        index = found->second;
    }
    else
    {
        if (state.nodeList.size() >= MAX_ANIMATED_NODES)
        {
            Log::getInstance().printError("Error: Animation set %s animates too many nodes.\n",
                                          state.set->getName() ? state.set->getName() : "");
            return false;
        }
        index = static_cast<uint32_t>(state.nodeList.size());
        state.nodeList.push_back(state.nodeId);
        state.nodeIndices.emplace(state.nodeId, index);
    }
    track->setNodeIndex(static_cast<int16_t>(index));
    state.clip->addTrack(std::move(track));
    return true;
}

// A bounded little-endian reader of the external file's body.
class AnimationBodyReader
{
public:
    AnimationBodyReader(const uint8_t* data, size_t size) : mData(data), mSize(size) {}

    size_t remaining() const { return mSize - mPosition; }
    bool readUInt32(uint32_t& value)
    {
        if (remaining() < 4)
            return false;
        std::memcpy(&value, mData + mPosition, 4);
        mPosition += 4;
        return true;
    }
    bool readFloat(float& value)
    {
        if (remaining() < 4)
            return false;
        std::memcpy(&value, mData + mPosition, 4);
        mPosition += 4;
        return true;
    }
    bool readVector3(Vector3& value)
    {
        return readFloat(value.x) && readFloat(value.y) && readFloat(value.z);
    }
    // Length, bytes, zero bytes up to a multiple of 4.
    bool readName(std::string& name)
    {
        uint32_t length = 0;
        if (!readUInt32(length))
            return false;
        const size_t padded = (static_cast<size_t>(length) + 3) & ~static_cast<size_t>(3);
        if (remaining() < padded)
            return false;
        name.assign(reinterpret_cast<const char*>(mData + mPosition), length);
        mPosition += padded;
        return true;
    }

private:
    const uint8_t* mData;
    size_t mSize;
    size_t mPosition = 0;
};

// Reads one track's keyframes into one block; false when the body ends early.
bool readAnimationTrackKeyframes(AnimationBodyReader& reader, AnimationTrack& track, uint32_t count)
{
    track.beginKeyframeBlock(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        float time = 0.0f;
        uint32_t flagWord = 0;
        if (!reader.readFloat(time) || !reader.readUInt32(flagWord))
            return false;
        const uint16_t flags = static_cast<uint16_t>(flagWord & 0xffff);
        Vector3 translation;
        Vector3 euler;
        Vector3 scale;
        if ((flags & AnimationKeyframe::FLAG_TRANSLATION) && !reader.readVector3(translation))
            return false;
        if ((flags & AnimationKeyframe::FLAG_ROTATION) && !reader.readVector3(euler))
            return false;
        if ((flags & AnimationKeyframe::FLAG_SCALE) && !reader.readVector3(scale))
            return false;
        int16_t rotation[4] = {0, 0, 0, 0};
        if (flags & AnimationKeyframe::FLAG_ROTATION)
            AnimationKeyframe::quantizeRotation(AnimationKeyframe::eulerToQuaternion(euler.x, euler.y, euler.z),
                                                rotation);
        AnimationKeyframe* keyframe =
            AnimationKeyframe::build(track.getBlockCursor(), time, flags, &translation, rotation, &scale);
        track.addKeyframe(keyframe);
    }
    track.endKeyframeBlock();
    return true;
}
} // namespace i3d_load_animation_detail

bool I3DLoad::isNotLinear(const char** attributes, const char* name)
{
    const char* value = findXmlAttribute(attributes, name);
    return value == nullptr || std::strcmp(value, "linear") != 0;
}

void I3DLoad::startAnimation(I3DLoad* loader, const char*, const char** attributes)
{
    using namespace i3d_load_animation_detail;
    const char* fileName = findXmlAttribute(attributes, "externalAnimFile");
    if (fileName == nullptr)
        return;
    loader->mUsesExternalFiles = true;
    // The writer only ever names a file beside the scene; anything else is read, but noted.
    std::string path;
    loader->resolveFilePath(fileName, path);
    Log& log = Log::getInstance();
    std::unique_ptr<File> file(FileManager::getInstance().openFile(path.c_str(), 0, false));
    if (!file)
    {
        log.printError("Error: Failed to read animation file '%s' (file does not exist).\n", fileName);
        return;
    }
    const int64_t size = file->isOpen() ? file->getSize() : 0;
    if (size <= 0)
    {
        log.printError("Error: Failed to read animation file '%s' (corrupted file).\n", fileName);
        return;
    }
    std::vector<uint8_t> data(static_cast<size_t>(size));
    size_t done = 0;
    while (done < data.size())
    {
        const size_t left = data.size() - done;
        const uint32_t chunk = left > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(left);
        const uint32_t got = file->read(data.data() + done, chunk);
        if (got == File::IO_ERROR || got == 0)
            break;
        done += got;
    }
    file.reset();
    uint32_t version = 0;
    if (done != data.size() || done < 4)
    {
        log.printError("Error: Failed to read animation file '%s' (corrupted file).\n", fileName);
        return;
    }
    std::memcpy(&version, data.data(), 4);
    if (version < OLDEST_ANIMATION_FILE_VERSION || version > NEWEST_ANIMATION_FILE_VERSION)
    {
        log.printError("Error: Unsupported animation file format version found '%s'.\n", fileName);
        return;
    }
    if (version == 4 || version == 5 || version == 6 || version == 8)
        log.printWarning("Warning: Old animation file format version found '%s'.\n", fileName);
    if (!loader->readAnimationFile(data.data() + 4, data.size() - 4))
        log.printError("Error: Failed to read animation file '%s' (corrupted file).\n", fileName);
}

void I3DLoad::startAnimationSet(I3DLoad* loader, const char*, const char** attributes)
{
    // An unfinished set (its end never came) goes with its state.
    loader->mAnimationSet.reset(new AnimationSetState());
    const char* setName = findXmlAttribute(attributes, "name");
    loader->mAnimationSet->set = new CharacterSet(setName);
}

void I3DLoad::endAnimationSet(I3DLoad* loader, const char*)
{
    if (!loader->mAnimationSet)
        return;
    loader->finishAnimationSet(*loader->mAnimationSet);
    loader->mAnimationSet.reset();
}

void I3DLoad::finishAnimationSet(AnimationSetState& state)
{
    std::vector<ScenegraphNode*> nodes;
    nodes.reserve(state.nodeList.size());
    for (int32_t nodeId : state.nodeList)
    {
        ScenegraphNode* node = nodeId >= 0 ? findNode(static_cast<uint32_t>(nodeId)) : nullptr;
        if (node == nullptr)
        {
            const char* setName = state.set->getName();
            Log::getInstance().printWarning("Warning: Animation set %s skipped. Transform group id %u not found.\n",
                                            setName ? setName : "", static_cast<uint32_t>(nodeId));
            // The loader's reference is the only one: the set goes.
            state.set = nullptr;
            return;
        }
        nodes.push_back(node);
    }
    // The bound nodes keep the set alive once the loader's reference is dropped.
    state.set->bindNodes(nodes.data(), static_cast<uint32_t>(nodes.size()));
    state.set = nullptr;
}

void I3DLoad::startClip(I3DLoad* loader, const char*, const char** attributes)
{
    if (!loader->mAnimationSet)
        return;
    const char* clipName = findXmlAttribute(attributes, "name");
    // Durations are fractions of seconds; a clip without one lasts 0 seconds.
    float duration = 0.0f;
    getXmlFloatAttribute(attributes, "duration", duration);
    loader->mAnimationSet->clip.reset(new AnimationClip(clipName, duration));
}

void I3DLoad::endClip(I3DLoad* loader, const char*)
{
    if (!loader->mAnimationSet || !loader->mAnimationSet->clip)
        return;
    AnimationSetState& state = *loader->mAnimationSet;
    state.set->addClip(std::move(state.clip));
}

void I3DLoad::startKeyframes(I3DLoad* loader, const char*, const char** attributes)
{
    if (!loader->mAnimationSet)
        return;
    const char* nodeId = findXmlAttribute(attributes, "nodeId");
    if (nodeId != nullptr)
        loader->mAnimationSet->nodeId = i3d_load_animation_detail::readSignedDecimal(nodeId);
    loader->mAnimationSet->track.reset(new AnimationTrack());
}

void I3DLoad::endKeyframes(I3DLoad* loader, const char*)
{
    if (!loader->mAnimationSet || !loader->mAnimationSet->track)
        return;
    AnimationSetState& state = *loader->mAnimationSet;
    std::unique_ptr<AnimationTrack> track = std::move(state.track);
    if (track->getNumKeyframes() == 0 || !state.clip)
        return;
    track->buildTimeIndex();
    i3d_load_animation_detail::appendTrack(state, std::move(track));
}

void I3DLoad::startKeyframe(I3DLoad* loader, const char*, const char** attributes)
{
    using i3d_load_animation_detail::readFloat3;
    if (!loader->mAnimationSet || !loader->mAnimationSet->track)
        return;
    float time = 0.0f;
    if (!getXmlFloatAttribute(attributes, "time", time))
        return;

    uint16_t flags = 0;
    Vector3 translation;
    Vector3 scale;
    int16_t rotation[4] = {0, 0, 0, 0};
    if (const char* text = findXmlAttribute(attributes, "translation"))
    {
        readFloat3(text, translation);
        flags |= AnimationKeyframe::FLAG_TRANSLATION;
        if (isNotLinear(attributes, "iptin"))
            flags |= AnimationKeyframe::FLAG_TRANSLATION_EASE_IN;
        if (isNotLinear(attributes, "iptout"))
            flags |= AnimationKeyframe::FLAG_TRANSLATION_EASE_OUT;
    }
    if (const char* text = findXmlAttribute(attributes, "rotation"))
    {
        Vector3 degrees;
        readFloat3(text, degrees);
        // Degrees to radians; the conversion halves them.
        const float toRadians = (1.0f / 180.0f) * 3.14159265358979323846f;
        AnimationKeyframe::quantizeRotation(
            AnimationKeyframe::eulerToQuaternion(degrees.x * toRadians, degrees.y * toRadians, degrees.z * toRadians),
            rotation);
        flags |= AnimationKeyframe::FLAG_ROTATION;
        if (isNotLinear(attributes, "iprin"))
            flags |= AnimationKeyframe::FLAG_ROTATION_EASE_IN;
        if (isNotLinear(attributes, "iprout"))
            flags |= AnimationKeyframe::FLAG_ROTATION_EASE_OUT;
    }
    if (const char* text = findXmlAttribute(attributes, "scale"))
    {
        readFloat3(text, scale);
        flags |= AnimationKeyframe::FLAG_SCALE;
        if (isNotLinear(attributes, "ipsin"))
            flags |= AnimationKeyframe::FLAG_SCALE_EASE_IN;
        if (isNotLinear(attributes, "ipsout"))
            flags |= AnimationKeyframe::FLAG_SCALE_EASE_OUT;
    }
    if (const char* text = findXmlAttribute(attributes, "visibility"))
    {
        flags |= AnimationKeyframe::FLAG_VISIBILITY;
        if (strcasecmp(text, "false") != 0)
            flags |= AnimationKeyframe::FLAG_VISIBLE;
    }
    else
    {
        flags |= AnimationKeyframe::FLAG_VISIBLE;
    }

    AnimationKeyframe* keyframe = AnimationKeyframe::create(time, flags, &translation, rotation, &scale);
    if (!loader->mAnimationSet->track->addKeyframe(keyframe))
        AnimationKeyframe::destroy(keyframe);
}

bool I3DLoad::readAnimationFile(const uint8_t* body, size_t size)
{
    using namespace i3d_load_animation_detail;
    AnimationBodyReader reader(body, size);
    uint32_t setCount = 0;
    if (!reader.readUInt32(setCount))
        return false;
    for (uint32_t s = 0; s < setCount; ++s)
    {
        AnimationSetState state;
        std::string setName;
        uint32_t clipCount = 0;
        if (!reader.readName(setName) || !reader.readUInt32(clipCount))
            return false;
        state.set = new CharacterSet(setName.c_str());
        for (uint32_t c = 0; c < clipCount; ++c)
        {
            std::string clipName;
            float duration = 0.0f;
            uint32_t trackCount = 0;
            if (!reader.readName(clipName) || !reader.readFloat(duration) || !reader.readUInt32(trackCount))
                return false;
            state.clip.reset(new AnimationClip(clipName.c_str(), duration));
            for (uint32_t t = 0; t < trackCount; ++t)
            {
                uint32_t nodeId = 0;
                uint32_t keyframeCount = 0;
                if (!reader.readUInt32(nodeId) || !reader.readUInt32(keyframeCount))
                    return false;
                if (keyframeCount == 0)
                    continue;
                // Every keyframe takes at least its time and flag word: a count the rest of the
                // body cannot hold is a damaged file, not a reason to reserve gigabytes.
                if (keyframeCount > reader.remaining() / 8)
                    return false;
                std::unique_ptr<AnimationTrack> track(new AnimationTrack());
                if (!readAnimationTrackKeyframes(reader, *track, keyframeCount))
                    return false;
                track->buildTimeIndex();
                state.nodeId = static_cast<int32_t>(nodeId);
                if (track->getNumKeyframes() != 0)
                    appendTrack(state, std::move(track));
            }
            state.set->addClip(std::move(state.clip));
        }
        finishAnimationSet(state);
    }
    return true;
}
