#pragma once
// Particle-system geometry: a shape showing it emits sprites as its description says. This holds the
// description the system was built from and reports it for saving; the simulation and its draw calls
// come with the particle renderer.
#include "base/3d/scene/Geometry.h"
#include "base/3d/animation/particle/ParticleSystemDesc.h"
#include "base/misc/Streamable.h"

class ScenegraphNode;

class ParticleSystem : public Geometry, public Streamable
{
public:
    explicit ParticleSystem(const ParticleSystemDesc& desc);
    ~ParticleSystem() override;

    void deleteThis() override { delete this; }

    void addDrawCalls(RenderList*, uint32_t) override {}
    IVertexDeclaration* getRenderData() override { return nullptr; }
    // Nothing to upload yet: loaded at the first step.
    bool stream(IRenderDevice* renderDevice, IAudioDevice* audioDevice, LuauScriptSystem* scriptSystem) override;

    // The current settings, emitter mesh and gravity.
    void getDesc(ParticleSystemDesc& out) const { out = mDesc; }
    // Removes the current emitter; when node is a shape whose geometry has a triangle set, a copy of
    // that mesh becomes the emitter. Any other node, or none, leaves the system without one.
    virtual void setEmitterShape(ScenegraphNode* node, bool flag);
    // The entity id of the shape node the emitter was taken from (0: none), for saving the link.
    uint32_t getEmitterShapeNodeId() const { return mEmitterShapeNodeId; }

private:
    ParticleSystemDesc mDesc;
    uint32_t mEmitterShapeNodeId = 0;
};
