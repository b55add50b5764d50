#pragma once
// A rain shape: drops spawned in a box that follows the camera and simulated on the GPU, drawn with
// the drop material of the shape that shows it. This holds the description the shape was built from
// and reports it for saving; the simulation comes with the precipitation renderer.
#include <cstdint>

#include "base/3d/scene/Geometry.h"
#include "base/3d/lighting/PrecipitationDesc.h"
#include "base/misc/RefCounted.h"
#include "base/misc/Streamable.h"

class QsMaterial;

class Precipitation : public Geometry, public Streamable
{
public:
    Precipitation(const PrecipitationDesc& desc, int32_t streamingMode);
    ~Precipitation() override;

    void deleteThis() override { delete this; }

    void addDrawCalls(RenderList*, uint32_t) override {}
    IVertexDeclaration* getRenderData() override { return nullptr; }
    // Nothing to upload yet: loaded at the first step.
    bool stream(IRenderDevice* renderDevice, IAudioDevice* audioDevice, LuauScriptSystem* scriptSystem) override;

    const PrecipitationDesc& getDesc() const { return mDesc; }
    // The material the drops are drawn with; held with one reference (may be null).
    void setDropMaterial(QsMaterial* material);
    QsMaterial* getDropMaterial() const { return mDropMaterial.get(); }

private:
    PrecipitationDesc mDesc;
    RefCountedPtr<QsMaterial> mDropMaterial;
};
