#pragma once
// The settings a particle system is built from and that it reports back for saving: emission,
// lifetime, sprite size and blending, motion, texture atlas, destruction triggers and the emitter
// mesh. Floats are the nearest floats of the documented decimal defaults.
#include <cstdint>
#include <memory>
#include <string>

#include "base/misc/Vector3.h"

class IndexedTriangleSet;

struct ParticleSystemDesc
{
    // Destruction flags: when a split shape emits particles.
    static constexpr uint32_t DESTRUCTION_EMIT_ON_BREAK = 1;
    static constexpr uint32_t DESTRUCTION_EMIT_ON_COLLISION = 2;
    static constexpr uint32_t DESTRUCTION_EMIT_ON_CHUNK_DELETE = 4;
    static constexpr float DEFAULT_EMIT_TRIANGLES_LIFESPAN = 1000.0f;

    ParticleSystemDesc() : name("unnamed") {}
    // Every field back to its default, the name to "unnamed", no emitter mesh, dynamicId 0.
    void setDefaults();

    std::string name;
    int32_t maxCount = 1000;
    float rate = 0.1f;
    uint32_t maxEmit = 0;
    float emitStartTime = 0.0f;
    float emitStopTime = 0.0f;
    float lifespan = 1000.0f;
    float spriteScaleX = 0.5f;
    float spriteScaleY = 0.5f;
    float speed = 0.001f;
    float speedRandom = 0.0f;
    Vector3 gravity;
    float blendFactor = 0.35f;
    float blendInFactor = 0.2f;
    float blendOutFactor = 0.8f;
    float spriteScaleYGain = 0.0f;
    float spriteScaleXGain = 0.0f;
    float emitterShapeVelocityScale = 0.0f;
    float damping = 0.0f;
    float normalSpeed = 1.0f;
    float tangentSpeed = 0.0f;
    float deltaRotateMin = 0.0f;
    float deltaRotateMax = 0.0f;
    uint32_t textureAtlasSizeX = 1;
    uint32_t textureAtlasSizeY = 1;
    float emitTrianglesLifespan = DEFAULT_EMIT_TRIANGLES_LIFESPAN;
    uint32_t destructionFlags = 0;
    bool lifespanInfinite = false;
    bool depthSort = false;
    bool buildTangents = false;
    bool randomInitRotation = false;
    // The mesh particles are emitted from; shared by the systems built from one description.
    std::shared_ptr<const IndexedTriangleSet> emitterShape;
    uint32_t dynamicId = 0;
};
