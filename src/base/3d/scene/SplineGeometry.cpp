#include "base/3d/scene/SplineGeometry.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

#include "base/3d/vulkan/IRenderBuffers.h"
#include "base/3d/vulkan/IRenderDevice.h"
#include "base/3d/scene/VertexEncoding.h"
#include "base/misc/BoundingSphere.h"
#include "base/misc/EngineServices.h"
#include "base/misc/Log.h"
#include "base/misc/Spline.h"

SplineGeometry::SplineGeometry(const char* name, std::unique_ptr<Spline> spline)
    : VertexBufferGeometry(name), mSpline(std::move(spline))
{
    addTypeBits(EntityType::SplineGeometry);
    mGeometryFlags |= 0x10;
    mShadingFlags &= ~SHADING_TYPE_MASK;
    mVertexFormat = VertexAttribute::POSITION | VertexAttribute::NORMAL | VertexAttribute::COLOR0 |
                    VertexAttribute::TEXCOORD0;
    updateBoundingVolume();
}

SplineGeometry::~SplineGeometry()
{
    mSpline.reset();
    resetStreamingState();
    releaseBuffers();
}

bool SplineGeometry::stream(IRenderDevice* renderDevice, IAudioDevice*, LuauScriptSystem*)
{
    if (getStreamingState() != STATE_IDLE)
        return getStreamingState() == STATE_LOADED;
    // A refused upload is a failure, not a loaded geometry without buffers.
    if (!buildVertexBuffer(renderDevice))
    {
        setStreamingState(STATE_FAILED);
        return false;
    }
    setStreamingState(STATE_LOADED);
    return true;
}

void SplineGeometry::replaceSpline(std::unique_ptr<Spline> spline)
{
    if (!spline)
        return;
    mSpline = std::move(spline);
    updateBoundingVolume();
    releaseBuffers();
    updateBoundingVolume();
    IRenderDevice* device = EngineServices::getInstance().renderDevice;
    if (device != nullptr)
        buildVertexBuffer(device);
}

void SplineGeometry::rebuild()
{
    if (!mSpline)
        return;
    mSpline->update();
    releaseBuffers();
    updateBoundingVolume();
    IRenderDevice* device = EngineServices::getInstance().renderDevice;
    if (device != nullptr)
        buildVertexBuffer(device);
}

void SplineGeometry::updateBoundingVolume()
{
    // An empty box spans the whole float range, so a spline without points is never culled away.
    Vector3 minimum(FLT_MAX, FLT_MAX, FLT_MAX);
    Vector3 maximum(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    uint32_t count = mSpline ? mSpline->getNumControlPoints() : 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        Vector3 p;
        mSpline->getControlPoint(i, p);
        for (int k = 0; k < 3; ++k)
        {
            minimum[k] = std::min(minimum[k], p[k]);
            maximum[k] = std::max(maximum[k], p[k]);
        }
    }
    Vector3 centre = (minimum + maximum) * 0.5f;
    Vector3 half = (maximum - minimum) * 0.5f;
    mBoundingVolume = std::make_unique<BoundingSphere>(centre, 1.2f * half.length());
}

void SplineGeometry::sampleSpline(const Spline& spline, std::vector<Vector3>& out)
{
    uint32_t n = SAMPLES_PER_CONTROL_POINT * (spline.getNumControlPoints() + (spline.isClosed() ? 1u : 0u));
    out.resize(static_cast<size_t>(n) + 1);
    for (uint32_t i = 0; i <= n; ++i)
    {
        float t = n != 0 ? static_cast<float>(i) / static_cast<float>(n) : 0.0f;
        Vector3 tangent;
        if (spline.getNumControlPoints() != 0)
            spline.evaluate(t, out[i], tangent);
        else
            out[i] = Vector3();
    }
}

bool SplineGeometry::buildVertexBuffer(IRenderDevice* device)
{
    if (device == nullptr || !mSpline)
        return false;
    VertexDeclarationDesc declarationDesc;
    const uint32_t streamMask = mVertexFormat;
    buildVertexDeclaration(&streamMask, 1, true, declarationDesc);
    // The line's normal is four unsigned bytes, not the packed frame of meshes.
    declarationDesc.attributeFormat[2] = VertexFormatCode::UNORM8X4;
    IVertexDeclaration* declaration = device->createVertexDeclaration(declarationDesc);
    if (declaration == nullptr)
    {
        Log::getInstance().printError("Error: Can't upload spline '%s'.\n", getName() != nullptr ? getName() : "");
        return false;
    }

    std::vector<Vector3> samples;
    sampleSpline(*mSpline, samples);
    Vector3 minimum(FLT_MAX, FLT_MAX, FLT_MAX);
    Vector3 maximum(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (const Vector3& p : samples)
    {
        for (int k = 0; k < 3; ++k)
        {
            minimum[k] = std::min(minimum[k], p[k]);
            maximum[k] = std::max(maximum[k], p[k]);
        }
    }
    float scale = 1.0f;
    computeQuantisation(minimum, maximum, true, 0.0f, mPositionOffset, scale);
    mPositionDecodeScale = 1.0f / scale;
    mUVDecodeScale = 8.0f;

    std::vector<uint8_t> data(samples.size() * VERTEX_SIZE);
    const float zeroUv[2] = {0.0f, 0.0f};
    for (size_t i = 0; i < samples.size(); ++i)
    {
        uint8_t* vertex = &data[i * VERTEX_SIZE];
        int32_t position[3];
        for (int k = 0; k < 3; ++k)
            position[k] = roundHalfAway((samples[i][k] - mPositionOffset[k]) * scale);
        std::memcpy(vertex, position, 12);
        uint32_t normal = PACKED_NORMAL;
        uint32_t color = PACKED_COLOR;
        std::memcpy(vertex + 12, &normal, 4);
        std::memcpy(vertex + 16, &color, 4);
        int16_t uv[2];
        packTexCoords(zeroUv, 0.125f, uv);
        std::memcpy(vertex + 20, uv, 4);
    }

    VertexBufferDesc bufferDesc;
    bufferDesc.initialData = data.data();
    bufferDesc.size = static_cast<uint32_t>(data.size());
    bufferDesc.flags = 1;
    IVertexBuffer* buffer = device->createVertexBuffer(device->getMainCommandBuffer(), bufferDesc);
    if (buffer == nullptr)
    {
        delete declaration;
        Log::getInstance().printError("Error: Can't upload spline '%s'.\n", getName() != nullptr ? getName() : "");
        return false;
    }
    uint32_t stride = declaration->getStreamStride(0);
    mPrimitiveTypes.push_back(PRIMITIVE_LINE_STRIP);
    mVertexBuffers.push_back(buffer);
    mVertexDeclarations.push_back(declaration);
    mVertexCounts.push_back(stride != 0 ? bufferDesc.size / stride : static_cast<uint32_t>(samples.size()));
    return true;
}
