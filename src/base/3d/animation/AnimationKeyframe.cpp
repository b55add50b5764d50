#include "base/3d/animation/AnimationKeyframe.h"

#include <cmath>
#include <cstring>
#include <new>

uint32_t AnimationKeyframe::getSize(uint16_t flags)
{
    uint32_t size = HEAD_SIZE;
    if ((flags & FLAG_TRANSLATION) != 0)
        size += 12;
    if ((flags & FLAG_ROTATION) != 0)
        size += 8;
    if ((flags & FLAG_SCALE) != 0)
        size += 12;
    return size;
}

AnimationKeyframe* AnimationKeyframe::build(void* memory, float time, uint16_t flags, const Vector3* translation,
                                            const int16_t* rotation, const Vector3* scale)
{
    AnimationKeyframe* keyframe = new (memory) AnimationKeyframe;
    keyframe->time = time;
    keyframe->flags = flags;
    keyframe->rotationOffset = (flags & FLAG_TRANSLATION) != 0 ? 12 : 0;
    keyframe->scaleOffset = keyframe->rotationOffset + ((flags & FLAG_ROTATION) != 0 ? 8 : 0);
    uint8_t* data = keyframe->payload();
    if ((flags & FLAG_TRANSLATION) != 0)
    {
        const float values[3] = {translation->x, translation->y, translation->z};
        std::memcpy(data, values, sizeof(values));
    }
    if ((flags & FLAG_ROTATION) != 0)
        std::memcpy(data + keyframe->rotationOffset, rotation, 4 * sizeof(int16_t));
    if ((flags & FLAG_SCALE) != 0)
    {
        const float values[3] = {scale->x, scale->y, scale->z};
        std::memcpy(data + keyframe->scaleOffset, values, sizeof(values));
    }
    return keyframe;
}

AnimationKeyframe* AnimationKeyframe::create(float time, uint16_t flags, const Vector3* translation,
                                             const int16_t* rotation, const Vector3* scale)
{
    void* memory = ::operator new(getSize(flags));
    return build(memory, time, flags, translation, rotation, scale);
}

void AnimationKeyframe::destroy(AnimationKeyframe* keyframe)
{
    ::operator delete(static_cast<void*>(keyframe));
}

void AnimationKeyframe::quantizeRotation(const Quaternion& rotation, int16_t out[4])
{
    const float components[4] = {rotation.x, rotation.y, rotation.z, rotation.w};
    for (uint32_t i = 0; i < 4; ++i)
    {
        float value = std::round(components[i] * ROTATION_SCALE);
        // A component a rounding step past 1 must not wrap around.
        if (value > ROTATION_SCALE)
            value = ROTATION_SCALE;
        else if (value < -ROTATION_SCALE)
            value = -ROTATION_SCALE;
        else if (!(value == value))
            value = 0.0f;
        out[i] = static_cast<int16_t>(value);
    }
}

Quaternion AnimationKeyframe::eulerToQuaternion(float x, float y, float z)
{
    const float sx = std::sin(x * 0.5f);
    const float cx = std::cos(x * 0.5f);
    const float sy = std::sin(y * 0.5f);
    const float cy = std::cos(y * 0.5f);
    const float sz = std::sin(z * 0.5f);
    const float cz = std::cos(z * 0.5f);
    Quaternion q;
    q.x = cy * sx * cz - sy * cx * sz;
    q.y = sy * cx * cz + cy * sx * sz;
    q.z = cy * cx * sz - sy * sx * cz;
    q.w = cy * cx * cz + sy * sx * sz;
    return q;
}

Vector3 AnimationKeyframe::getTranslation() const
{
    if (!hasTranslation())
        return Vector3(0.0f, 0.0f, 0.0f);
    float values[3];
    std::memcpy(values, payload(), sizeof(values));
    return Vector3(values[0], values[1], values[2]);
}

void AnimationKeyframe::getRotationComponents(int16_t out[4]) const
{
    if (!hasRotation())
    {
        out[0] = out[1] = out[2] = 0;
        out[3] = static_cast<int16_t>(ROTATION_SCALE);
        return;
    }
    std::memcpy(out, payload() + rotationOffset, 4 * sizeof(int16_t));
}

Quaternion AnimationKeyframe::getRotation() const
{
    int16_t components[4];
    getRotationComponents(components);
    return Quaternion(components[3] / ROTATION_SCALE, components[0] / ROTATION_SCALE, components[1] / ROTATION_SCALE,
                      components[2] / ROTATION_SCALE);
}

Vector3 AnimationKeyframe::getScale() const
{
    if (!hasScale())
        return Vector3(1.0f, 1.0f, 1.0f);
    float values[3];
    std::memcpy(values, payload() + scaleOffset, sizeof(values));
    return Vector3(values[0], values[1], values[2]);
}
