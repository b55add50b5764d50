#pragma once
// One keyframe of an animation track as a packed record of 8 to 40 bytes: an 8-byte head (time,
// flags, and where rotation and scale start in the payload) followed by only the channels present:
// translation (3 floats), rotation (unit quaternion x, y, z, w as int16, each component * 32767) and
// scale (3 floats). Records are placed one after another in a track's block or allocated one by one;
// the payload is read and written byte-wise, so a record needs no alignment beyond its own 4 bytes.
#include <cstdint>

#include "base/misc/Quaternion.h"
#include "base/misc/Vector3.h"

struct AnimationKeyframe
{
    // Channels.
    static constexpr uint16_t FLAG_TRANSLATION = 0x1;
    static constexpr uint16_t FLAG_ROTATION = 0x2;
    static constexpr uint16_t FLAG_SCALE = 0x4;
    static constexpr uint16_t FLAG_VISIBILITY = 0x8;
    static constexpr uint16_t CHANNEL_MASK = 0xf;
    // Eased rather than linear on the way into this keyframe.
    static constexpr uint16_t FLAG_TRANSLATION_EASE_IN = 0x10;
    static constexpr uint16_t FLAG_ROTATION_EASE_IN = 0x20;
    static constexpr uint16_t FLAG_SCALE_EASE_IN = 0x40;
    // Eased rather than linear on the way out of this keyframe.
    static constexpr uint16_t FLAG_TRANSLATION_EASE_OUT = 0x80;
    static constexpr uint16_t FLAG_ROTATION_EASE_OUT = 0x100;
    static constexpr uint16_t FLAG_SCALE_EASE_OUT = 0x200;
    // The visible state; also set when visibility is not keyed.
    static constexpr uint16_t FLAG_VISIBLE = 0x8000;

    static constexpr uint32_t HEAD_SIZE = 8;
    static constexpr uint32_t MAX_SIZE = 40;
    static constexpr float ROTATION_SCALE = 32767.0f;

    float time;
    uint16_t flags;
    uint8_t rotationOffset;
    uint8_t scaleOffset;
    // The payload follows the head.

    // The record size for the channels of flags.
    static uint32_t getSize(uint16_t flags);
    // Writes a record into memory (at least getSize(flags) bytes, 4-byte aligned) and returns it.
    // The arguments of channels not in flags are ignored and may be null.
    static AnimationKeyframe* build(void* memory, float time, uint16_t flags, const Vector3* translation,
                                    const int16_t* rotation, const Vector3* scale);
    // A record of its own, freed with destroy.
    static AnimationKeyframe* create(float time, uint16_t flags, const Vector3* translation,
                                     const int16_t* rotation, const Vector3* scale);
    static void destroy(AnimationKeyframe* keyframe);

    // A unit quaternion to the stored int16 form, each component rounded half away from zero.
    static void quantizeRotation(const Quaternion& rotation, int16_t out[4]);
    // The quaternion of Euler angles in radians applied about X first, then Y, then Z.
    static Quaternion eulerToQuaternion(float x, float y, float z);

    uint32_t getSize() const { return getSize(flags); }
    bool hasTranslation() const { return (flags & FLAG_TRANSLATION) != 0; }
    bool hasRotation() const { return (flags & FLAG_ROTATION) != 0; }
    bool hasScale() const { return (flags & FLAG_SCALE) != 0; }
    bool isVisible() const { return (flags & FLAG_VISIBLE) != 0; }

    // Zero (identity rotation, unit scale) for a channel that is not present.
    Vector3 getTranslation() const;
    // x, y, z, w as stored.
    void getRotationComponents(int16_t out[4]) const;
    // The stored components / 32767, not renormalised.
    Quaternion getRotation() const;
    Vector3 getScale() const;

    const uint8_t* payload() const { return reinterpret_cast<const uint8_t*>(this) + HEAD_SIZE; }
    uint8_t* payload() { return reinterpret_cast<uint8_t*>(this) + HEAD_SIZE; }
};
static_assert(sizeof(AnimationKeyframe) == AnimationKeyframe::HEAD_SIZE, "the head is packed");
