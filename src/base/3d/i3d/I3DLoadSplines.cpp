// Curves (NurbsCurve) and spline surfaces (NurbSurface) of the Shapes section, and the shape table
// they and the other shape kinds register in.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "base/3d/scene/Geometry.h"
#include "base/3d/scene/SplineGeometry.h"
#include "base/3d/scene/SplineSurfaceGeometry.h"
#include "base/3d/i3d/I3DLoad.h"
#include "base/io/XmlAttributes.h"
#include "base/misc/CubicSpline.h"
#include "base/misc/IndexedTriangleSet.h"
#include "base/misc/LinearSpline.h"
#include "base/misc/Log.h"
#include "base/misc/SplineSurface.h"
#include "base/misc/StreamingManager.h"
#include "base/misc/StringUtil.h"

namespace i3d_load_splines_detail
{
// Name and shapeId are taken only together.
void readShapeNameAndId(const char** attributes, std::string& name, int32_t& shapeId)
{
    shapeId = 0;
    const char* nameText = findXmlAttribute(attributes, "name");
    const char* idText = findXmlAttribute(attributes, "shapeId");
    if (!nameText || !idText)
        return;
    name = nameText;
    shapeId = static_cast<int32_t>(toUInt(idText));
}

void appendFloat3(const char** attributes, const char* attributeName, std::vector<float>& out)
{
    const char* text = findXmlAttribute(attributes, attributeName);
    if (!text)
        return;
    float values[3] = {0.0f, 0.0f, 0.0f};
    parseFloatList(text, values, 3, ' ');
    out.insert(out.end(), values, values + 3);
}

// A control point with infinity or NaN (a number too large for a float reads as infinity) would
// spread through the sampled points into the integer positions of the packed vertices; the shape is
// dropped with its error, which comes once (the shapeId is cleared, so nothing is built). Only the
// point just appended is looked at.
void refuseNonFinitePoint(const std::vector<float>& points, size_t countBefore, const char* kind,
                          const std::string& name, int32_t& shapeId)
{
    if (shapeId == 0)
        return;
    for (size_t i = countBefore; i < points.size(); ++i)
    {
        if (!std::isfinite(points[i]))
        {
            Log::getInstance().printError("Error: Non-finite number in %s '%s' (%d).\n", kind, name.c_str(), shapeId);
            shapeId = 0;
            return;
        }
    }
}
} // namespace i3d_load_splines_detail

bool I3DLoad::registerShapeGeometry(uint32_t shapeId, Geometry* geometry)
{
    if (!geometry || !mShapes.emplace(static_cast<int32_t>(shapeId), geometry).second)
        return false;
    geometry->addRef();
    return true;
}

Geometry* I3DLoad::findShapeGeometry(uint32_t shapeId) const
{
    auto it = mShapes.find(static_cast<int32_t>(shapeId));
    return it != mShapes.end() ? it->second : nullptr;
}

void I3DLoad::startNurbsCurve(I3DLoad* loader, const char*, const char** attributes)
{
    ShapeLoadState& state = loader->mShapeLoadState;
    i3d_load_splines_detail::readShapeNameAndId(attributes, state.name, state.shapeId);
    const char* form = findXmlAttribute(attributes, "form");
    const char* type = findXmlAttribute(attributes, "type");
    state.closed = !(form && std::strcmp(form, "open") == 0);
    state.cubic = !(type && std::strcmp(type, "linear") == 0);
    state.points.clear();
    state.attributeNames.clear();
    state.attributeValues.clear();
    if (const char* names = findXmlAttribute(attributes, "attributes"))
        splitString(names, " ", state.attributeNames);
    state.attributeValues.resize(state.attributeNames.size());
}

void I3DLoad::startNurbsCurveCV(I3DLoad* loader, const char*, const char** attributes)
{
    ShapeLoadState& state = loader->mShapeLoadState;
    const size_t countBefore = state.points.size();
    i3d_load_splines_detail::appendFloat3(attributes, "c", state.points);
    i3d_load_splines_detail::refuseNonFinitePoint(state.points, countBefore, "curve", state.name, state.shapeId);
    const char* values = findXmlAttribute(attributes, "a");
    if (!values || state.attributeNames.empty())
        return;
    std::vector<float> parsed(state.attributeNames.size(), 0.0f);
    const uint32_t count = parseFloatList(values, parsed.data(), static_cast<uint32_t>(parsed.size()), ' ');
    for (uint32_t i = 0; i < count; ++i)
        state.attributeValues[i].push_back(parsed[i]);
}

void I3DLoad::endNurbsCurve(I3DLoad* loader, const char*)
{
    ShapeLoadState& state = loader->mShapeLoadState;
    const uint32_t count = static_cast<uint32_t>(state.points.size() / 3);
    if (count < 2 || state.shapeId == 0)
        return;
    std::unique_ptr<Spline> spline;
    if (state.cubic)
        spline = std::make_unique<CubicSpline>(state.closed ? 1 : 0);
    else
        spline = std::make_unique<LinearSpline>(state.closed ? 1 : 0);
    spline->setControlPoints(count, state.points.data());
    for (size_t i = 0; i < state.attributeNames.size(); ++i)
    {
        const uint32_t index = spline->addAttribute(state.attributeNames[i].c_str());
        const std::vector<float>& values = state.attributeValues[i];
        // A list with a value missing or to spare leaves the attribute at 0.
        spline->setAttributeValues(index, values.data(), static_cast<uint32_t>(values.size()));
    }
    auto* geometry = new SplineGeometry(state.name.c_str(), std::move(spline));
    geometry->addRef();
    StreamingManager::getInstance().addStreamable(geometry, loader->mLoadStreamingMode);
    loader->registerShapeGeometry(static_cast<uint32_t>(state.shapeId), geometry);
    geometry->release();
}

void I3DLoad::startNurbSurface(I3DLoad* loader, const char*, const char** attributes)
{
    ShapeLoadState& state = loader->mShapeLoadState;
    i3d_load_splines_detail::readShapeNameAndId(attributes, state.name, state.shapeId);
    state.numU = 0;
    state.numV = 0;
    if (!getXmlUIntAttribute(attributes, "numU", state.numU))
        Log::getInstance().printError("Error: NurbSurface is missing numU\n");
    if (!getXmlUIntAttribute(attributes, "numV", state.numV))
        Log::getInstance().printError("Error: NurbSurface is missing numV\n");
    state.points.clear();
}

void I3DLoad::startNurbSurfaceCV(I3DLoad* loader, const char*, const char** attributes)
{
    ShapeLoadState& state = loader->mShapeLoadState;
    const size_t countBefore = state.points.size();
    i3d_load_splines_detail::appendFloat3(attributes, "p", state.points);
    i3d_load_splines_detail::refuseNonFinitePoint(state.points, countBefore, "surface", state.name, state.shapeId);
}

void I3DLoad::endNurbSurface(I3DLoad* loader, const char*)
{
    ShapeLoadState& state = loader->mShapeLoadState;
    const uint64_t count = state.points.size() / 3;
    if (count < 9 || state.shapeId == 0)
        return;
    // The grid takes numU x numV points; a grid the points do not fill (a missing numU or numV
    // among them) cannot be built.
    const uint64_t gridCount = static_cast<uint64_t>(state.numU) * state.numV;
    if (gridCount == 0 || gridCount > count)
    {
        Log::getInstance().printError("Error: NurbSurface '%s' has %llu control points, %u x %u needed.\n",
                                      state.name.c_str(), static_cast<unsigned long long>(count), state.numU,
                                      state.numV);
        return;
    }
    if (state.numU > MAX_SURFACE_CONTROL_POINTS_PER_DIRECTION || state.numV > MAX_SURFACE_CONTROL_POINTS_PER_DIRECTION)
    {
        Log::getInstance().printError(
            "Error: NurbSurface '%s' has %u x %u control points; at most %u in either direction are supported.\n",
            state.name.c_str(), state.numU, state.numV, MAX_SURFACE_CONTROL_POINTS_PER_DIRECTION);
        return;
    }
    auto surface = std::make_unique<SplineSurface>();
    surface->setControlPoints(state.numU, state.numV, state.points.data());
    std::unique_ptr<IndexedTriangleSet> set = surface->tessellate();
    auto* geometry = new SplineSurfaceGeometry(state.name.c_str(), std::move(surface), std::move(set));
    geometry->addRef();
    StreamingManager::getInstance().addStreamable(geometry, loader->mLoadStreamingMode);
    loader->registerShapeGeometry(static_cast<uint32_t>(state.shapeId), geometry);
    geometry->release();
}
