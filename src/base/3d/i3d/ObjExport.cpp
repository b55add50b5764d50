#include "base/3d/i3d/ObjExport.h"

#include <cmath>
#include <cstdarg>
#include <clocale>
#include <cstdio>
#include <locale.h>
#include <memory>

#include "base/misc/Entity.h"
#include "base/3d/scene/Geometry.h"
#include "base/3d/scene/QsShape.h"
#include "base/3d/scene/ScenegraphNode.h"
#include "base/io/FileError.h"
#include "base/io/NativeFile.h"
#include "base/misc/CullingBody.h"
#include "base/misc/IndexedTriangleSet.h"
#include "base/misc/Log.h"
#include "base/platform/PerformanceCounter.h"

namespace obj_export_detail
{
// Text is handed to the file in blocks of about this size.
constexpr size_t FLUSH_SIZE = 1u << 16;
constexpr uint32_t NO_VERTEX = 0xFFFFFFFFu;

ObjExport::TerrainGridReader gTerrainGridReader = nullptr;

// Numbers are written as in the "C" locale, whatever locale the program runs in.
locale_t numberLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

Vector3 transformPoint(const Matrix4x4& m, float x, float y, float z)
{
    return Vector3(x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + m.m[3][0],
                   x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1] + m.m[3][1],
                   x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2] + m.m[3][2]);
}

// The inverse transpose of the 3x3 part up to a positive factor: the cofactor matrix, its sign
// turned for a mirroring matrix. Normals multiplied by it (row vectors) stay perpendicular to the
// transformed surface also under non-uniform scale; they are renormalised afterwards.
void computeNormalMatrix(const Matrix4x4& m, float out[3][3])
{
    const float(*a)[4] = m.m;
    out[0][0] = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    out[0][1] = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    out[0][2] = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    out[1][0] = a[0][2] * a[2][1] - a[0][1] * a[2][2];
    out[1][1] = a[0][0] * a[2][2] - a[0][2] * a[2][0];
    out[1][2] = a[0][1] * a[2][0] - a[0][0] * a[2][1];
    out[2][0] = a[0][1] * a[1][2] - a[0][2] * a[1][1];
    out[2][1] = a[0][2] * a[1][0] - a[0][0] * a[1][2];
    out[2][2] = a[0][0] * a[1][1] - a[0][1] * a[1][0];
    const float det = a[0][0] * out[0][0] + a[0][1] * out[0][1] + a[0][2] * out[0][2];
    if (det < 0.0f)
    {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                out[r][c] = -out[r][c];
    }
}

void transformNormal(const float matrix[3][3], const float* n, float out[3])
{
    for (int c = 0; c < 3; ++c)
        out[c] = n[0] * matrix[0][c] + n[1] * matrix[1][c] + n[2] * matrix[2][c];
    const float length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
    if (length > 0.0f && std::isfinite(length))
    {
        for (int c = 0; c < 3; ++c)
            out[c] /= length;
    }
    else
    {
        // A singular world matrix has no defined normal direction; keep the stored one.
        for (int c = 0; c < 3; ++c)
            out[c] = n[c];
    }
}
}

void ObjExport::setTerrainGridReader(TerrainGridReader reader)
{
    obj_export_detail::gTerrainGridReader = reader;
}

ObjExport::ObjExport(float scale, bool cameraVisibleOnly, const CullingBody* cullingBody)
    : mScale(scale), mCameraVisibleOnly(cameraVisibleOnly && cullingBody != nullptr), mCullingBody(cullingBody)
{
}

void ObjExport::append(const char* text)
{
    mText += text;
    if (mFile != nullptr && mText.size() >= obj_export_detail::FLUSH_SIZE)
        flush();
}

void ObjExport::appendFormat(const char* format, ...)
{
    char buffer[256];
    const locale_t previous = uselocale(obj_export_detail::numberLocale());
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    uselocale(previous);
    if (written > 0)
        append(buffer);
}

bool ObjExport::flush()
{
    if (mFile != nullptr && !mText.empty() && !mWriteFailed)
    {
        std::string crlf;
        crlf.reserve(mText.size() + mText.size() / 16);
        for (char c : mText)
        {
            if (c == '\n')
                crlf += '\r';
            crlf += c;
        }
        const uint32_t size = static_cast<uint32_t>(crlf.size());
        if (mFile->write(crlf.data(), size) != size)
            mWriteFailed = true;
    }
    if (mFile != nullptr)
        mText.clear();
    return !mWriteFailed;
}

void ObjExport::writeHeader(const char* name, const char* version)
{
    append("# Wavefront OBJ file\n# Creator: Vantor Editor 64bit ");
    append(version != nullptr ? version : "");
    append("\n# Name: ");
    append(name != nullptr ? name : "");
    appendFormat("\n# Scale: %g\n", static_cast<double>(mScale));
}

void ObjExport::writeNode(ScenegraphNode* node, bool onlyTerrain)
{
    if (node->isOfType(EntityType::QsShape) && !node->isOfType(EntityType::TerrainPatchShape))
    {
        writeShape(static_cast<QsShape*>(node));
    }
    else if (node->isOfType(EntityType::TerrainTransformGroup) && obj_export_detail::gTerrainGridReader != nullptr)
    {
        TerrainGrid grid;
        if (obj_export_detail::gTerrainGridReader(node, grid))
            writeTerrain(node, grid);
    }
    writeSubtree(node, onlyTerrain);
}

void ObjExport::writeSubtree(ScenegraphNode* node, bool onlyTerrain)
{
    for (uint32_t i = 0; i < node->getNumChildren(); ++i)
    {
        Node* child = node->getChildAt(i);
        if (child != nullptr && child->isOfType(EntityType::TransformGroup))
            writeNode(static_cast<ScenegraphNode*>(child), onlyTerrain);
    }
}

void ObjExport::writeShape(QsShape* shape)
{
    if (mCameraVisibleOnly)
    {
        shape->updateWorldBoundingVolume();
        if (!shape->getWorldBoundingSphere().intersectsCullingBody(*mCullingBody))
            return;
    }
    const Matrix4x4& world = shape->getWorldMatrix();
    const Geometry* geometry = shape->getGeometry();
    const IndexedTriangleSet* set = geometry != nullptr ? geometry->getTriangleSet() : nullptr;
    // Geometry that dropped its CPU arrays after the upload has nothing left to write.
    if (set == nullptr || !set->mPositions || (set->mNumIndices > 0 && set->getIndexData() == nullptr))
        return;

    const uint32_t numVertices = set->mNumVertices;
    const bool hasUvs = (set->mAttributeFlags & TriangleSet::ATTR_UV0) != 0 && set->mUvs[0];
    const bool hasNormals = (set->mAttributeFlags & TriangleSet::ATTR_NORMAL) != 0 && set->mNormals;

    append("\ng default\n");
    for (uint32_t v = 0; v < numVertices; ++v)
    {
        const float* p = &set->mPositions[3 * v];
        const Vector3 w = obj_export_detail::transformPoint(world, p[0], p[1], p[2]);
        appendFormat("\nv %g %g %g", static_cast<double>(w.x * mScale), static_cast<double>(w.y * mScale),
                     static_cast<double>(w.z * mScale));
    }
    if (hasUvs)
    {
        for (uint32_t v = 0; v < numVertices; ++v)
        {
            const float* uv = &set->mUvs[0][2 * v];
            appendFormat("\nvt %g %g", static_cast<double>(uv[0]), static_cast<double>(uv[1]));
        }
    }
    if (hasNormals)
    {
        float normalMatrix[3][3];
        obj_export_detail::computeNormalMatrix(world, normalMatrix);
        for (uint32_t v = 0; v < numVertices; ++v)
        {
            float n[3];
            obj_export_detail::transformNormal(normalMatrix, &set->mNormals[3 * v], n);
            appendFormat("\nvn %g %g %g", static_cast<double>(n[0]), static_cast<double>(n[1]),
                         static_cast<double>(n[2]));
        }
    }
    append("\ns off\ng ");
    append(shape->getName() != nullptr ? shape->getName() : "");

    if (set->uses32BitIndices())
        writeFaces32(*set, hasUvs, hasNormals);
    else
        writeFaces16(*set, hasUvs, hasNormals);

    mNumVertices += numVertices;
    if (hasUvs)
        mNumTexCoords += numVertices;
    if (hasNormals)
        mNumNormals += numVertices;
    append("\n");
}

template <typename Index>
void ObjExport::writeFaces(const Index* indices, uint32_t numIndices, uint32_t numVertices, bool hasUvs,
                           bool hasNormals)
{
    for (uint32_t t = 0; t + 2 < numIndices; t += 3)
    {
        const uint32_t a = indices[t];
        const uint32_t b = indices[t + 1];
        const uint32_t c = indices[t + 2];
        if (a == b || a == c || b == c)
            continue;
        // An index past the vertices would name a vertex of another object.
        if (a >= numVertices || b >= numVertices || c >= numVertices)
            continue;
        append("\nf");
        for (uint32_t corner : {a, b, c})
        {
            appendFormat(" %u", mNumVertices + corner + 1);
            if (hasUvs)
                appendFormat("/%u", mNumTexCoords + corner + 1);
            if (hasNormals)
                appendFormat(hasUvs ? "/%u" : "//%u", mNumNormals + corner + 1);
        }
    }
}

void ObjExport::writeFaces16(const IndexedTriangleSet& set, bool hasUvs, bool hasNormals)
{
    writeFaces(set.getIndices16(), set.mNumIndices, set.mNumVertices, hasUvs, hasNormals);
}

void ObjExport::writeFaces32(const IndexedTriangleSet& set, bool hasUvs, bool hasNormals)
{
    writeFaces(set.getIndices32(), set.mNumIndices, set.mNumVertices, hasUvs, hasNormals);
}

void ObjExport::writeTerrain(ScenegraphNode* node, const TerrainGrid& grid)
{
    const uint32_t n = grid.size;
    if (n == 0 || grid.heights == nullptr)
        return;
    const Matrix4x4& world = node->getWorldMatrix();
    append("\ng default\n");

    std::unique_ptr<uint32_t[]> numbers(new uint32_t[static_cast<size_t>(n) * n]);
    uint32_t written = 0;
    for (uint32_t j = 0; j < n; ++j)
    {
        for (uint32_t k = 0; k < n; ++k)
        {
            const size_t sample = static_cast<size_t>(j) * n + k;
            const float x = static_cast<float>(k) * grid.spacingX - grid.offsetX;
            const float y = static_cast<float>(grid.heights[sample]) * grid.heightFactor;
            const float z = static_cast<float>(j) * grid.spacingZ - grid.offsetZ;
            const Vector3 w = obj_export_detail::transformPoint(world, x, y, z);
            if (mCameraVisibleOnly && !mCullingBody->containsPoint(w))
            {
                numbers[sample] = obj_export_detail::NO_VERTEX;
                continue;
            }
            numbers[sample] = written++;
            appendFormat("\nv %f %f %f", static_cast<double>(w.x * mScale), static_cast<double>(w.y * mScale),
                         static_cast<double>(w.z * mScale));
        }
    }
    const double size = static_cast<double>(n);
    for (uint32_t j = 0; j < n; ++j)
    {
        for (uint32_t k = 0; k < n; ++k)
        {
            if (numbers[static_cast<size_t>(j) * n + k] != obj_export_detail::NO_VERTEX)
                appendFormat("\nvt %f %f", static_cast<double>(k) / size, static_cast<double>(j) / size);
        }
    }
    append("\ns off\ng ");
    append(node->getName() != nullptr ? node->getName() : "");

    auto corner = [&](uint32_t k, uint32_t j) { return numbers[static_cast<size_t>(j) * n + k]; };
    for (uint32_t j = 0; j + 1 < n; ++j)
    {
        for (uint32_t k = 0; k + 1 < n; ++k)
        {
            const uint32_t a = corner(k, j);
            const uint32_t b = corner(k + 1, j);
            const uint32_t c = corner(k, j + 1);
            const uint32_t d = corner(k + 1, j + 1);
            if (b == obj_export_detail::NO_VERTEX || c == obj_export_detail::NO_VERTEX)
                continue;
            const uint32_t vb = mNumVertices + b + 1;
            const uint32_t tb = mNumTexCoords + b + 1;
            const uint32_t vc = mNumVertices + c + 1;
            const uint32_t tc = mNumTexCoords + c + 1;
            if (a != obj_export_detail::NO_VERTEX)
                appendFormat("\nf %u/%u %u/%u %u/%u", mNumVertices + a + 1, mNumTexCoords + a + 1, vc, tc, vb, tb);
            if (d != obj_export_detail::NO_VERTEX)
                appendFormat("\nf %u/%u %u/%u %u/%u", vb, tb, vc, tc, mNumVertices + d + 1, mNumTexCoords + d + 1);
        }
    }
    mNumVertices += written;
    mNumTexCoords += written;
    append("\n");
}

bool ObjExport::saveObj(const std::vector<ScenegraphNode*>& nodes, const char* name, bool cameraVisibleOnly,
                        const CullingBody* cullingBody, float scale, const char* version, const char* path,
                        bool onlyTerrain)
{
    const uint64_t start = queryPerformanceCounter();
    FileError::clear();
    NativeFile file;
    if (path == nullptr || !file.open(path, NativeFile::MODE_WRITE, false))
        return false;

    ObjExport exporter(scale, cameraVisibleOnly, cullingBody);
    exporter.setOutput(&file);
    exporter.writeHeader(name, version);
    for (ScenegraphNode* node : nodes)
    {
        if (node != nullptr && node->isOfType(EntityType::TransformGroup))
            exporter.writeNode(node, onlyTerrain);
    }
    if (!exporter.flush())
    {
        file.discard();
        Log::getInstance().printError("Error: Failed to write '%s'%s\n", path, FileError::suffix(": ").c_str());
        return false;
    }
    // close reports (and logs) a file that could not be made durable; the old file then stays.
    if (!file.close())
        return false;

    const double elapsedMs =
        static_cast<double>(queryPerformanceCounter() - start) * 1000.0 / static_cast<double>(PERFORMANCE_COUNTER_FREQUENCY);
    Log::getInstance().print("Scenefile '%s' saved in %lf ms.\n", path, elapsedMs);
    return true;
}
