#include "base/3d/i3d/I3DSaveSplines.h"

#include <vector>

#include "base/3d/navigation/NavigationMesh.h"
#include "base/3d/lighting/Precipitation.h"
#include "base/3d/scene/SplineGeometry.h"
#include "base/3d/scene/SplineSurfaceGeometry.h"
#include "base/3d/animation/particle/ParticleSystemDesc.h"
#include "base/3d/lighting/PrecipitationDesc.h"
#include "base/3d/i3d/I3DSaveStream.h"
#include "base/misc/CubicSpline.h"
#include "base/misc/LinearSpline.h"
#include "base/misc/SplineSurface.h"

namespace i3d_save_splines_detail
{
void writeVector3Attribute(FileOutputStream& out, const char* name, const Vector3& v)
{
    const float values[3] = {v.x, v.y, v.z};
    I3DSave::writeFloatListAttribute(out, name, values, 3);
}

void writeIndexListAttribute(FileOutputStream& out, const char* name, const uint16_t* values, uint32_t count,
                             bool noneAsMinusOne)
{
    out.writeString(" ");
    out.writeString(name);
    out.writeString("=\"");
    for (uint32_t i = 0; i < count; ++i)
    {
        if (i > 0)
            out.writeString(" ");
        if (noneAsMinusOne && values[i] == NavigationMesh::NO_NEIGHBOUR)
            out.writeString("-1");
        else
            out.writeUInt(values[i]);
    }
    out.writeString("\"");
}

void writeTrueAttribute(FileOutputStream& out, const char* name, bool value)
{
    if (value)
        I3DSave::writeBoolAttribute(out, name, true);
}

void writeFloatIfNotZero(FileOutputStream& out, const char* name, float value)
{
    if (value != 0.0f)
        I3DSave::writeFloatAttribute(out, name, value);
}
} // namespace i3d_save_splines_detail

namespace I3DSaveUtil
{
void writeNurbsCurveElement(const Spline& spline, const char* name, uint32_t shapeId, FileOutputStream& out)
{
    const bool linear = dynamic_cast<const LinearSpline*>(&spline) != nullptr;
    const uint32_t attributeCount = spline.getNumAttributes();
    out.writeString("    <NurbsCurve");
    I3DSave::writeNameAttribute(out, name);
    I3DSave::writeUIntAttribute(out, "shapeId", shapeId);
    I3DSave::writeTextAttribute(out, "type", linear ? "linear" : "cubic");
    I3DSave::writeUIntAttribute(out, "degree", 3);
    I3DSave::writeTextAttribute(out, "form", spline.isClosed() ? "closed" : "open");
    if (attributeCount > 0)
    {
        std::string names;
        for (uint32_t i = 0; i < attributeCount; ++i)
        {
            if (i > 0)
                names += ' ';
            names += spline.getAttributeName(i);
        }
        I3DSave::writeTextAttribute(out, "attributes", names.c_str());
    }
    out.writeString(">\n");
    std::vector<float> values(attributeCount);
    for (uint32_t i = 0; i < spline.getNumControlPoints(); ++i)
    {
        Vector3 p;
        spline.getControlPoint(i, p);
        out.writeString("      <cv");
        i3d_save_splines_detail::writeVector3Attribute(out, "c", p);
        if (attributeCount > 0)
        {
            for (uint32_t k = 0; k < attributeCount; ++k)
                values[k] = spline.getAttributeValueAtPoint(k, i);
            I3DSave::writeFloatListAttribute(out, "a", values.data(), attributeCount);
        }
        out.writeString("/>\n");
    }
    out.writeString("    </NurbsCurve>\n");
}

void writeNurbSurfaceElement(const SplineSurface& surface, const char* name, uint32_t shapeId, FileOutputStream& out)
{
    const uint32_t numU = surface.getNumColumns();
    const uint32_t numV = surface.getNumRows();
    out.writeString("    <NurbSurface");
    I3DSave::writeNameAttribute(out, name);
    I3DSave::writeUIntAttribute(out, "shapeId", shapeId);
    I3DSave::writeUIntAttribute(out, "numU", numU);
    I3DSave::writeUIntAttribute(out, "numV", numV);
    out.writeString(">\n");
    for (uint32_t v = 0; v < numV; ++v)
    {
        for (uint32_t u = 0; u < numU; ++u)
        {
            Vector3 p;
            surface.getControlPoint(u, v, p);
            out.writeString("      <cv");
            i3d_save_splines_detail::writeVector3Attribute(out, "p", p);
            out.writeString("/>\n");
        }
    }
    out.writeString("    </NurbSurface>\n");
}

void writeNavigationMeshElement(const NavigationMesh& mesh, const char* name, uint32_t shapeId, FileOutputStream& out)
{
    out.writeString("    <NavigationMesh");
    I3DSave::writeNameAttribute(out, name);
    I3DSave::writeUIntAttribute(out, "shapeId", shapeId);
    I3DSave::writeFloatAttribute(out, "cellSize", mesh.getCellSize());
    I3DSave::writeFloatAttribute(out, "cellHeight", mesh.getCellHeight());
    i3d_save_splines_detail::writeVector3Attribute(out, "gridMinBound", mesh.getGridMinBound());
    i3d_save_splines_detail::writeVector3Attribute(out, "gridMaxBound", mesh.getGridMaxBound());
    I3DSave::writeUIntAttribute(out, "vertices", mesh.getNumVertices());
    I3DSave::writeUIntAttribute(out, "nodes", mesh.getNumNodes());
    I3DSave::writeUIntAttribute(out, "edges", mesh.getNumIndices());
    out.writeString(">\n");
    out.writeString("      <Vertices>\n");
    for (uint32_t i = 0; i < mesh.getNumVertices(); ++i)
    {
        out.writeString("        <v");
        i3d_save_splines_detail::writeVector3Attribute(out, "p", mesh.getVertex(i));
        out.writeString("/>\n");
    }
    out.writeString("      </Vertices>\n");
    out.writeString("      <Nodes>\n");
    for (uint32_t i = 0; i < mesh.getNumNodes(); ++i)
    {
        const uint32_t count = mesh.getNode(i).count;
        out.writeString("        <Node");
        i3d_save_splines_detail::writeIndexListAttribute(out, "vi", mesh.getNodeVertexIndices(i), count, false);
        i3d_save_splines_detail::writeIndexListAttribute(out, "ci", mesh.getNodeNeighbourIndices(i), count, true);
        out.writeString("/>\n");
    }
    out.writeString("      </Nodes>\n");
    out.writeString("    </NavigationMesh>\n");
}

void writeParticleSystemElement(const ParticleSystemDesc& desc, const char* name, uint32_t dynamicId,
                                uint32_t particleShapeId, FileOutputStream& out)
{
    using namespace i3d_save_splines_detail;
    out.writeString("    <ParticleSystem");
    I3DSave::writeNameAttribute(out, name);
    I3DSave::writeUIntAttribute(out, "dynamicId", dynamicId);
    I3DSave::writeTextAttribute(out, "type", "sprite");
    if (particleShapeId != 0)
        I3DSave::writeUIntAttribute(out, "particleShapeId", particleShapeId);
    I3DSave::writeFloatAttribute(out, "rate", desc.rate);
    I3DSave::writeFloatAttribute(out, "lifespan", desc.lifespan);
    writeTrueAttribute(out, "lifespanInfinite", desc.lifespanInfinite);
    I3DSave::writeIntAttribute(out, "maxCount", desc.maxCount);
    if (desc.maxEmit != 0)
        I3DSave::writeUIntAttribute(out, "maxEmit", desc.maxEmit);
    if (desc.emitStartTime > 0.0f)
        I3DSave::writeFloatAttribute(out, "emitStartTime", desc.emitStartTime);
    if (desc.emitStopTime > 0.0f)
        I3DSave::writeFloatAttribute(out, "emitStopTime", desc.emitStopTime);
    I3DSave::writeFloatAttribute(out, "speed", desc.speed);
    I3DSave::writeFloatAttribute(out, "speedRandom", desc.speedRandom);
    I3DSave::writeFloatAttribute(out, "tangentSpeed", desc.tangentSpeed);
    I3DSave::writeFloatAttribute(out, "normalSpeed", desc.normalSpeed);
    writeFloatIfNotZero(out, "emitterShapeVelocityScale", desc.emitterShapeVelocityScale);
    writeFloatIfNotZero(out, "damping", desc.damping);
    I3DSave::writeFloatAttribute(out, "spriteScaleX", desc.spriteScaleX);
    I3DSave::writeFloatAttribute(out, "spriteScaleY", desc.spriteScaleY);
    writeFloatIfNotZero(out, "spriteScaleXGain", desc.spriteScaleXGain);
    writeFloatIfNotZero(out, "spriteScaleYGain", desc.spriteScaleYGain);
    I3DSave::writeFloatAttribute(out, "blendFactor", desc.blendFactor);
    I3DSave::writeFloatAttribute(out, "blendInFactor", desc.blendInFactor);
    I3DSave::writeFloatAttribute(out, "blendOutFactor", desc.blendOutFactor);
    writeTrueAttribute(out, "depthSort", desc.depthSort);
    writeTrueAttribute(out, "buildTangents", desc.buildTangents);
    writeTrueAttribute(out, "randomInitRotation", desc.randomInitRotation);
    writeFloatIfNotZero(out, "deltaRotateMin", desc.deltaRotateMin);
    writeFloatIfNotZero(out, "deltaRotateMax", desc.deltaRotateMax);
    if (desc.textureAtlasSizeX != 1)
        I3DSave::writeUIntAttribute(out, "textureAtlasSizeX", desc.textureAtlasSizeX);
    if (desc.textureAtlasSizeY != 1)
        I3DSave::writeUIntAttribute(out, "textureAtlasSizeY", desc.textureAtlasSizeY);
    if (desc.emitTrianglesLifespan != ParticleSystemDesc::DEFAULT_EMIT_TRIANGLES_LIFESPAN)
        I3DSave::writeFloatAttribute(out, "emitTrianglesLifespan", desc.emitTrianglesLifespan);
    writeTrueAttribute(out, "emitDestructionCollision",
                       (desc.destructionFlags & ParticleSystemDesc::DESTRUCTION_EMIT_ON_COLLISION) != 0);
    writeTrueAttribute(out, "emitDestructionBreak",
                       (desc.destructionFlags & ParticleSystemDesc::DESTRUCTION_EMIT_ON_BREAK) != 0);
    writeTrueAttribute(out, "emitDestructionChunkDelete",
                       (desc.destructionFlags & ParticleSystemDesc::DESTRUCTION_EMIT_ON_CHUNK_DELETE) != 0);
    out.writeString(">\n");
    out.writeString("      <Gravity");
    writeVector3Attribute(out, "force", desc.gravity);
    out.writeString("/>\n");
    out.writeString("    </ParticleSystem>\n");
}

void writePrecipitationElement(const PrecipitationDesc& desc, const char* name, uint32_t shapeId,
                               uint32_t dropMaterialId, FileOutputStream& out)
{
    out.writeString("    <Precipitation");
    I3DSave::writeNameAttribute(out, name);
    I3DSave::writeUIntAttribute(out, "shapeId", shapeId);
    I3DSave::writeUIntAttribute(out, "dropMaterialId", dropMaterialId);
    const struct
    {
        const char* name;
        float value;
    } floats[] = {
        {"windForceX", desc.windForceX},
        {"windForceY", desc.windForceY},
        {"turbulence", desc.turbulence},
        {"turbulenceTimeScale", desc.turbulenceTimeScale},
        {"turbulencePulseDuration", desc.turbulencePulseDuration},
        {"turbulenceFrequency", desc.turbulenceFrequency},
        {"cameraVelocityMultiplier", desc.cameraVelocityMultiplier},
        {"rainSpawnHeight", desc.rainSpawnHeight},
        {"rainSpawnBoxWidth", desc.rainSpawnBoxWidth},
        {"rainSpawnBoxDepth", desc.rainSpawnBoxDepth},
        {"maxRainDropsMultiplier", desc.maxRainDropsMultiplier},
        {"activeRainDropsMultiplier", desc.activeRainDropsMultiplier},
        {"behindCameraBufferForMirrors", desc.behindCameraBufferForMirrors},
        {"mostConcentratedRainDistance", desc.mostConcentratedRainDistance},
        {"rainDistributionPower", desc.rainDistributionPower},
        {"randomOffset", desc.randomOffset},
    };
    i3d_save_splines_detail::writeVector3Attribute(out, "spawnVelocity", desc.spawnVelocity);
    for (const auto& entry : floats)
        I3DSave::writeFloatAttribute(out, entry.name, entry.value);
    I3DSave::writeUIntAttribute(out, "maxBounces", desc.maxBounces);
    I3DSave::writeFloatAttribute(out, "bounceRandomFactor", desc.bounceRandomFactor);
    I3DSave::writeFloatAttribute(out, "bounceRestitution", desc.bounceRestitution);
    I3DSave::writeFloatAttribute(out, "fakeSplashesRatio", desc.fakeSplashesRatio);
    I3DSave::writeFloatAttribute(out, "splashMaxLifetime", desc.splashMaxLifetime);
    out.writeString("/>\n");
}

bool writeShapeElement(Geometry& geometry, const char* name, uint32_t shapeId, uint32_t dropMaterialId,
                       FileOutputStream& out)
{
    if (auto* surface = dynamic_cast<SplineSurfaceGeometry*>(&geometry))
    {
        if (!surface->getSurface())
            return false;
        writeNurbSurfaceElement(*surface->getSurface(), name, shapeId, out);
        return true;
    }
    if (auto* spline = dynamic_cast<SplineGeometry*>(&geometry))
    {
        if (!spline->getSpline())
            return false;
        writeNurbsCurveElement(*spline->getSpline(), name, shapeId, out);
        return true;
    }
    if (auto* precipitation = dynamic_cast<Precipitation*>(&geometry))
    {
        writePrecipitationElement(precipitation->getDesc(), name, shapeId, dropMaterialId, out);
        return true;
    }
    return false;
}
} // namespace I3DSaveUtil
