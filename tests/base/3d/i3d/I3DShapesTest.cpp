#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/3d/scene/BillboardShape.h"
#include "base/3d/scene/Geometry.h"
#include "base/3d/scene/IndexedTriangleSetGeometry.h"
#include "base/3d/scene/MaterialDesc.h"
#include "base/3d/scene/MaterialManager.h"
#include "base/3d/vulkan/NullRenderDevice.h"
#include "base/3d/scene/QsMaterial.h"
#include "base/3d/scene/QsShape.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/3d/geometry/MeshSplitAttachmentGeometry.h"
#include "base/3d/geometry/MeshSplitManager.h"
#include "base/3d/geometry/MeshSplitShape.h"
#include "base/3d/i3d/I3DLoad.h"
#include "base/3d/i3d/I3DSave.h"
#include "base/3d/i3d/I3DSaveShapes.h"
#include "base/3d/i3d/I3DSaveStream.h"
#include "base/3d/i3d/I3DSaveTriangleSets.h"
#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/io/IFileLoader.h"
#include "base/misc/EngineServices.h"
#include "base/misc/IndexedTriangleSet.h"
#include "base/misc/Md5Hash.h"
#include "support/CaptureLogSink.h"
#include "support/TestMemoryFiles.h"
#include "support/TestUtil.h"

namespace i3d_shapes_test
{
// Files served from memory under this file's own paths.
testutil::MemoryFileLoader& shapeFiles()
{
    static testutil::MemoryFileLoader& loader = testutil::registerMemoryLoader<testutil::MemoryFileLoader>();
    return loader;
}

// Uploads go to a null device and keep their CPU arrays, so the loaded meshes can be inspected.
class NullDeviceScope
{
public:
    NullDeviceScope()
    {
        EngineServices& services = EngineServices::getInstance();
        mOldDevice = services.renderDevice;
        mOldKeep = services.keepMeshData;
        services.renderDevice = &mDevice;
        services.keepMeshData = true;
    }
    ~NullDeviceScope()
    {
        EngineServices& services = EngineServices::getInstance();
        services.renderDevice = mOldDevice;
        services.keepMeshData = mOldKeep;
    }

private:
    NullRenderDevice mDevice;
    IRenderDevice* mOldDevice = nullptr;
    bool mOldKeep = false;
};

std::string document(const std::string& shapes, const std::string& scene)
{
    return "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<i3D name=\"t\" version=\"1.6\">\n  <Shapes>\n" + shapes +
           "  </Shapes>\n  <Scene>\n" + scene + "  </Scene>\n</i3D>\n";
}

struct Loaded
{
    std::unique_ptr<TransformGroup> root;
    int32_t error = -1;
};

Loaded load(const std::string& path, const std::string& content, const std::map<int32_t, QsMaterial*>& materials = {},
            const std::map<uint32_t, Geometry*>& geometries = {}, splitShapeContext* splitContext = nullptr)
{
    NullDeviceScope device;
    shapeFiles().files[path] = content;
    std::atomic<uint8_t> cancel{0};
    I3DLoad loader(&cancel);
    for (const auto& entry : materials)
        loader.registerMaterial(entry.first, entry.second);
    for (const auto& entry : geometries)
        loader.registerShapeGeometry(entry.first, entry.second);
    Loaded result;
    result.error = loader.load(path.c_str(), Streamable::MODE_SYNCHRONOUS, false, false, false, splitContext, nullptr,
                               nullptr, nullptr);
    result.root.reset(loader.takeRootNode());
    return result;
}

Node* childAt(Node* node, uint32_t index)
{
    return node != nullptr && index < node->getNumChildren() ? node->getChildAt(index) : nullptr;
}

QsShape* shapeAt(Node* node, uint32_t index)
{
    Node* child = childAt(node, index);
    return child != nullptr && child->isOfType(EntityType::QsShape) ? static_cast<QsShape*>(child) : nullptr;
}

const IndexedTriangleSet* meshOf(QsShape* shape)
{
    return shape != nullptr && shape->getGeometry() != nullptr ? shape->getGeometry()->getTriangleSet() : nullptr;
}

// One triangle with the given vertex and subset attributes; optimised so the vertex order stays.
std::string triangleSet(const std::string& name, uint32_t shapeId, const std::string& vertexFlags,
                        const std::string& v0, const std::string& v1, const std::string& v2,
                        const std::string& subset = "firstVertex=\"0\" numVertices=\"3\" firstIndex=\"0\" numIndices=\"3\"",
                        const std::string& setAttributes = "isOptimized=\"true\"")
{
    return "    <IndexedTriangleSet name=\"" + name + "\" shapeId=\"" + std::to_string(shapeId) + "\" " + setAttributes +
           ">\n      <Vertices count=\"3\" " + vertexFlags + ">\n        <v " + v0 + "/>\n        <v " + v1 +
           "/>\n        <v " + v2 + "/>\n      </Vertices>\n      <Triangles count=\"1\">\n        <t vi=\"0 1 2\"/>\n"
           "      </Triangles>\n      <Subsets count=\"1\">\n        <Subset " + subset +
           "/>\n      </Subsets>\n    </IndexedTriangleSet>\n";
}

std::string plainTriangle(const std::string& name, uint32_t shapeId)
{
    return triangleSet(name, shapeId, "", "p=\"0 0 0\"", "p=\"1 0 0\"", "p=\"0 0 1\"");
}

std::string shapeElement(uint32_t shapeId, const std::string& attributes = "")
{
    return "    <Shape name=\"s\" shapeId=\"" + std::to_string(shapeId) + "\" " + attributes + "/>\n";
}

// Stands for a mesh prepared for cutting, as the external shapes file delivers them.
class CuttableTestGeometry : public Geometry
{
public:
    CuttableTestGeometry() : Geometry("cuttable", false) { mGeometryFlags |= FLAG_SPLIT_TYPE; }
    void addDrawCalls(RenderList*, uint32_t) override {}
    IVertexDeclaration* getRenderData() override { return nullptr; }
};

QsMaterial* makeMaterial(float tag)
{
    MaterialDesc desc;
    desc.bumpDepth = tag;
    return MaterialManager::getInstance().getMaterial(desc);
}
} // namespace i3d_shapes_test

using namespace i3d_shapes_test;

TEST(I3DTriangleSetLoad, VertexAttributesAreReadAsTheFileGivesThem)
{
    testutil::CaptureLogSink log;
    const std::string set = triangleSet(
        "mesh", 1, "normal=\"true\" uv0=\"true\" uv1=\"true\" color=\"true\" blendweights=\"true\" generic=\"true\"",
        "p=\"1 2 3\" n=\"0 0 1\" t0=\"0.5 0.25\" c=\"0.1 0.2 0.3\" bw=\"2 2 0 0\" bi=\"1 2 300 4\" g=\"7\"",
        "p=\"4 5 6\" n=\"0 1 0\" t0=\"1 1\" c=\"0.1 0.2 0.3 0.4\" bw=\"0 0 0 0\" bi=\"3\"",
        "p=\"7 8 9\" t0=\"0 1\"",
        "firstVertex=\"0\" numVertices=\"3\" firstIndex=\"0\" numIndices=\"3\" uvDensity0=\"2.5\" "
        "materialSlotName=\"bark\"",
        "isOptimized=\"true\" meshUsage=\"5\" vertexCompressionRange=\"3.5\" noBindPose=\"TRUE\"");
    Loaded loaded = load("shp/attributes.i3d", document(set, shapeElement(1)));
    ASSERT_EQ(loaded.error, 0);
    QsShape* shape = shapeAt(loaded.root.get(), 0);
    const IndexedTriangleSet* mesh = meshOf(shape);
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->mNumVertices, 3u);
    EXPECT_EQ(mesh->mAttributeFlags, 0x1u | 0x2u | 0x4u | 0x20u | 0x40u | 0x200u);
    EXPECT_EQ(mesh->mPositions[3], 4.0f);
    EXPECT_EQ(mesh->mNormals[5], 0.0f);
    EXPECT_EQ(mesh->mNormals[4], 1.0f);
    EXPECT_EQ(mesh->mUvs[0][1], 0.25f);
    // Alpha defaults to 1 when the colour has three numbers.
    EXPECT_EQ(mesh->mColors[3], 1.0f);
    EXPECT_EQ(mesh->mColors[7], 0.4f);
    // Weights are normalised by their sum; a zero sum stays as it is.
    EXPECT_EQ(mesh->mBlendWeights[0], 0.5f);
    EXPECT_EQ(mesh->mBlendWeights[1], 0.5f);
    EXPECT_EQ(mesh->mBlendWeights[4], 0.0f);
    EXPECT_EQ(mesh->mBlendIndices[2], static_cast<uint8_t>(300));
    EXPECT_EQ(mesh->mBlendIndices[4], 3u);
    EXPECT_EQ(mesh->mGeneric[0], 7.0f);
    EXPECT_EQ(mesh->mMeshUsage, 5u);
    EXPECT_EQ(mesh->mVertexCompressionRange, 3.5f);
    EXPECT_TRUE(mesh->mNoBindPose);
    ASSERT_EQ(mesh->getNumSubsets(), 1u);
    EXPECT_EQ(mesh->getSubset(0)->uvDensity[0], 2.5f);
    // UV set 1 is present without a density: it is computed; sets the mesh lacks stay 0.
    EXPECT_EQ(mesh->getSubset(0)->uvDensity[1], mesh->computeUvDensity(1, 0, 3));
    EXPECT_EQ(mesh->getSubset(0)->uvDensity[2], 0.0f);
    auto* geometry = static_cast<IndexedTriangleSetGeometry*>(shape->getGeometry());
    ASSERT_NE(geometry->getMaterialSlotName(0), nullptr);
    EXPECT_STREQ(geometry->getMaterialSlotName(0), "bark");
    EXPECT_EQ(log.all(), "Warning: i3d contains non-binary indexed triangle sets: shp/attributes.i3d\n");
}

TEST(I3DTriangleSetLoad, TheNonBinaryWarningComesOncePerFile)
{
    testutil::CaptureLogSink log;
    const std::string sets =
        "    <IndexedTriangleSet name=\"a\" shapeId=\"1\" isOptimized=\"true\">\n"
        "      <Vertices count=\"3\"><v p=\"0 0 0\"/><v p=\"1 0 0\"/><v p=\"0 1 0\"/></Vertices>\n"
        "      <Triangles count=\"1\"><t vi=\"2 1 0\"/></Triangles>\n"
        "      <Subsets count=\"1\"><Subset firstVertex=\"0\" numVertices=\"3\" firstIndex=\"0\" numIndices=\"3\"/>"
        "</Subsets>\n    </IndexedTriangleSet>\n" +
        plainTriangle("b", 2) + plainTriangle("unused", 0);
    Loaded loaded = load("shp/short.i3d", document(sets, shapeElement(1) + shapeElement(2)));
    const IndexedTriangleSet* mesh = meshOf(shapeAt(loaded.root.get(), 0));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->getIndex(0), 2u);
    EXPECT_EQ(mesh->getIndex(1), 1u);
    EXPECT_EQ(mesh->getIndex(2), 0u);
    EXPECT_NE(shapeAt(loaded.root.get(), 1), nullptr);
    EXPECT_EQ(log.all(), "Warning: i3d contains non-binary indexed triangle sets: shp/short.i3d\n");
}

TEST(I3DTriangleSetLoad, IndexListsReadAsThreeUnsignedNumbersSeparatedByBlanks)
{
    struct Case
    {
        const char* vi;
        uint32_t indices[3];
    };
    const Case cases[] = {
        {"2 1 0", {2, 1, 0}},
        {" 0  2 1 ", {0, 2, 1}},
        {"0x2 0b1 0o0", {2, 1, 0}},
    };
    for (const Case& c : cases)
    {
        testutil::CaptureLogSink log;
        const std::string set =
            "<IndexedTriangleSet name=\"a\" shapeId=\"1\" isOptimized=\"true\"><Vertices count=\"3\">"
            "<v p=\"0 0 0\"/><v p=\"1 0 0\"/><v p=\"0 1 0\"/></Vertices><Triangles count=\"1\"><t vi=\"" +
            std::string(c.vi) + "\"/></Triangles></IndexedTriangleSet>\n";
        Loaded loaded = load("shp/indices.i3d", document(set, shapeElement(1)));
        const IndexedTriangleSet* mesh = meshOf(shapeAt(loaded.root.get(), 0));
        ASSERT_NE(mesh, nullptr) << c.vi;
        for (uint32_t j = 0; j < 3; ++j)
            EXPECT_EQ(mesh->getIndex(j), c.indices[j]) << c.vi;
    }
}

TEST(I3DTriangleSetLoad, BrokenSetsAreDroppedWithTheirErrorAndTheSceneStillLoads)
{
    struct Case
    {
        std::string set;
        std::string message;
    };
    const std::string v3 = "<v p=\"0 0 0\"/><v p=\"1 0 0\"/><v p=\"0 1 0\"/>";
    const std::string tri = "<Triangles count=\"1\"><t vi=\"0 1 2\"/></Triangles>";
    const std::string sub = "<Subsets count=\"1\"><Subset firstVertex=\"0\" numVertices=\"3\" firstIndex=\"0\" "
                            "numIndices=\"3\"/></Subsets>";
    auto wrap = [](const std::string& inner, const std::string& extra = "") {
        return "<IndexedTriangleSet name=\"bad\" shapeId=\"7\" " + extra + ">" + inner + "</IndexedTriangleSet>\n";
    };
    const Case cases[] = {
        {wrap("<Vertices>" + v3 + "</Vertices>" + tri + sub),
         "Error: Missing vertices count attribute in triangle set 'bad' (7).\n"},
        {wrap("<Vertices count=\"3\"><v p=\"0 0 0\"/><v n=\"0 0 1\"/></Vertices>" + tri + sub),
         "Error: Missing position data in vertex in triangle set 'bad' (7).\n"},
        {wrap("<Vertices count=\"3\">" + v3 + "</Vertices><Triangles><t vi=\"0 1 2\"/></Triangles>" + sub),
         "Error: Missing indices count attribute in triangle set 'bad' (7).\n"},
        {wrap("<Vertices count=\"3\">" + v3 + "</Vertices>" + tri + "<Subsets/>"),
         "Error: Missing subset count attribute in triangle set 'bad' (7).\n"},
        {wrap("<Vertices count=\"3\">" + v3 + "</Vertices>" + tri +
              "<Subsets count=\"1\"><Subset firstVertex=\"0\" numVertices=\"3\" firstIndex=\"0\" numIndices=\"3\"/>"
              "<Subset firstVertex=\"0\" numVertices=\"3\" firstIndex=\"0\" numIndices=\"3\"/></Subsets>"),
         "Error: Too many subsets in triangle set 'bad' (7).\n"},
        {wrap("<Vertices count=\"3\">" + v3 + "</Vertices>" + tri +
              "<Subsets count=\"1\"><Subset firstVertex=\"0\" numVertices=\"3\" numIndices=\"3\"/></Subsets>"),
         "Error: Missing attribute in subset in triangle set 'bad' (7).\n"},
        {wrap("<Vertices count=\"3\">" + v3 + "</Vertices>" + tri + sub + "<Attachments count=\"1\"/>"),
         "Error: Unexpected attachments in triangle set 'bad' (7).\n"},
        {wrap("<Vertices count=\"3\">" + v3 + "</Vertices>" + tri + sub + "<Attachments/>", "isAttachment=\"true\""),
         "Error: Missing attachments count attribute in triangle set 'bad' (7).\n"},
        {wrap("<Vertices count=\"3\">" + v3 + "</Vertices>" + tri + sub + "<Attachments count=\"2\"/>",
              "isAttachment=\"true\""),
         "Error: Not enough subsets for the attachments in triangle set 'bad' (7).\n"},
        {wrap("<Vertices count=\"3\">" + v3 + "</Vertices>" + tri + sub +
                  "<Attachments count=\"1\"><Attachment faceIndex=\"0\"/><Attachment faceIndex=\"1\"/></Attachments>",
              "isAttachment=\"true\""),
         "Error: Too many attachments in triangle set 'bad' (7).\n"},
        {wrap("<Vertices count=\"3\">" + v3 + "</Vertices>" + tri + sub +
                  "<Attachments count=\"1\"><Attachment translation=\"1 2 3\"/></Attachments>",
              "isAttachment=\"true\""),
         "Error: Missing faceIndex in attachment in triangle set 'bad' (7).\n"},
        // Outside input that would write past the arrays or make the renderer read past them.
        {wrap("<Vertices count=\"2\">" + v3 + "</Vertices>" + tri + sub),
         "Error: More vertices than the vertices count in triangle set 'bad' (7).\n"},
        {wrap("<Vertices count=\"3\">" + v3 + "</Vertices><Triangles count=\"1\"><t vi=\"0 1 2\"/><t vi=\"0 1 2\"/>"
              "</Triangles>" + sub),
         "Error: More triangles than the indices count in triangle set 'bad' (7).\n"},
        {wrap("<Vertices count=\"3\">" + v3 + "</Vertices><Triangles count=\"1\"><t vi=\"0 1 3\"/></Triangles>" + sub),
         "Error: Vertex index out of range in triangle set 'bad' (7).\n"},
        // Without Vertices before them no index can name a vertex.
        {wrap("<Triangles count=\"1\"><t vi=\"0 1 2\"/></Triangles>" + sub),
         "Error: Vertex index out of range in triangle set 'bad' (7).\n"},
        // Indices sized for a smaller vertex count than the one that follows would be read at the
        // wrong width.
        {wrap("<Triangles count=\"1\"/><Vertices count=\"3\">" + v3 + "</Vertices>" + sub),
         "Error: Vertices after triangles in triangle set 'bad' (7).\n"},
        {wrap("<Vertices count=\"3\">" + v3 + "</Vertices>" + tri +
              "<Subsets count=\"1\"><Subset firstVertex=\"1\" numVertices=\"3\" firstIndex=\"0\" numIndices=\"3\"/>"
              "</Subsets>"),
         "Error: Subset range outside the vertices or indices in triangle set 'bad' (7).\n"},
        {wrap("<Vertices count=\"3\">" + v3 + "</Vertices>" + tri +
              "<Subsets count=\"1\"><Subset firstVertex=\"0\" numVertices=\"3\" firstIndex=\"4294967295\" "
              "numIndices=\"3\"/></Subsets>"),
         "Error: Subset range outside the vertices or indices in triangle set 'bad' (7).\n"},
        {wrap("<Vertices count=\"4000000000\">" + v3 + "</Vertices>" + tri + sub),
         "Error: Count 4000000000 does not fit the file in triangle set 'bad' (7).\n"},
        {wrap("<Vertices count=\"3\">" + v3 + "</Vertices><Triangles count=\"1431655765\"/>" + sub),
         "Error: Count 1431655765 does not fit the file in triangle set 'bad' (7).\n"},
        // An index beyond 32 bits must not wrap around into range.
        {wrap("<Vertices count=\"3\">" + v3 + "</Vertices><Triangles count=\"1\"><t vi=\"4294967296 1 2\"/>"
              "</Triangles>" + sub),
         "Error: Vertex index out of range in triangle set 'bad' (7).\n"},
    };
    const std::string warning = "Warning: i3d contains non-binary indexed triangle sets: shp/broken.i3d\n";
    for (const Case& c : cases)
    {
        testutil::CaptureLogSink log;
        Loaded loaded = load("shp/broken.i3d", document(c.set + plainTriangle("good", 8),
                                                        shapeElement(7, "nodeId=\"3\"") + shapeElement(8)));
        ASSERT_EQ(loaded.error, 0) << c.set;
        // The dropped set registered nothing: its shape became a transform group.
        Node* first = childAt(loaded.root.get(), 0);
        ASSERT_NE(first, nullptr);
        EXPECT_FALSE(first->isOfType(EntityType::QsShape)) << c.set;
        EXPECT_NE(meshOf(shapeAt(loaded.root.get(), 1)), nullptr) << c.set;
        EXPECT_EQ(log.all(), warning + c.message +
                                 "Warning: Shape s with id 7 not found. Replace with empty transform group.\n")
            << c.set;
    }
}

TEST(I3DTriangleSetLoad, NonFiniteNumbersAndUnreadableIndexListsDropTheSet)
{
    // Infinity (a number too large for a float) and NaN used to be kept and ended in integer
    // conversions when the vertices were packed; index lists that did not read left degenerate
    // triangles behind without a word.
    struct Case
    {
        std::string setAttributes;
        std::string vertexFlags;
        std::string vertex;
        std::string triangle;
        std::string extra;
    };
    const std::string big = "1e999";
    // 1e39 is already infinite as a float; dividing it by 1e50 (infinite too) gives NaN.
    const std::string notANumber = "1000000000000000000000000000000000000000e-50";
    const std::string attachment = "isAttachment=\"true\"";
    const std::string nonFinite = "Error: Non-finite number in triangle set 'bad' (7).\n";
    const std::string unreadable = "Error: Unreadable vertex indices in triangle set 'bad' (7).\n";
    struct Row
    {
        Case c;
        std::string message;
    };
    const Row rows[] = {
        {{"", "", "p=\"" + big + " 0 0\"", "0 1 2", ""}, nonFinite},
        {{"", "", "p=\"0 -" + big + " 0\"", "0 1 2", ""}, nonFinite},
        {{"", "", "p=\"0 0 " + notANumber + "\"", "0 1 2", ""}, nonFinite},
        {{"", "normal=\"true\"", "p=\"0 0 0\" n=\"0 " + big + " 0\"", "0 1 2", ""}, nonFinite},
        {{"", "uv0=\"true\"", "p=\"0 0 0\" t0=\"" + big + " 0\"", "0 1 2", ""}, nonFinite},
        {{"", "uv2=\"true\"", "p=\"0 0 0\" t2=\"0 " + notANumber + "\"", "0 1 2", ""}, nonFinite},
        {{"", "color=\"true\"", "p=\"0 0 0\" c=\"1 1 1 " + big + "\"", "0 1 2", ""}, nonFinite},
        {{"", "blendweights=\"true\"", "p=\"0 0 0\" bw=\"" + big + " 1 0 0\"", "0 1 2", ""}, nonFinite},
        {{"", "generic=\"true\"", "p=\"0 0 0\" g=\"-" + big + "\"", "0 1 2", ""}, nonFinite},
        {{"bvCenter=\"" + big + " 0 0\" bvRadius=\"1\"", "", "p=\"0 0 0\"", "0 1 2", ""}, nonFinite},
        {{"bvCenter=\"0 0 0\" bvRadius=\"" + big + "\"", "", "p=\"0 0 0\"", "0 1 2", ""}, nonFinite},
        {{"vertexCompressionRange=\"" + notANumber + "\"", "", "p=\"0 0 0\"", "0 1 2", ""}, nonFinite},
        {{"", "uv0=\"true\"", "p=\"0 0 0\"", "0 1 2", "uvDensity0=\"" + big + "\""}, nonFinite},
        {{attachment, "", "p=\"0 0 0\"", "0 1 2", "<Attachments count=\"1\"><Attachment faceIndex=\"0\" translation=\"" + big + " 0 0\"/></Attachments>"},
         nonFinite},
        {{attachment, "", "p=\"0 0 0\"", "0 1 2", "<Attachments count=\"1\"><Attachment faceIndex=\"0\" scale=\"1 " + notANumber + " 1\"/></Attachments>"},
         nonFinite},
        {{attachment, "", "p=\"0 0 0\"", "0 1 2", "<Attachments count=\"1\"><Attachment faceIndex=\"0\" bvCenter=\"0 0 0\" bvRadius=\"" + big + "\"/></Attachments>"},
         nonFinite},
        {{"", "", "p=\"0 0 0\"", "-1 0 1", ""}, unreadable},
        {{"", "", "p=\"0 0 0\"", "0 1", ""}, unreadable},
        {{"", "", "p=\"0 0 0\"", "", ""}, unreadable},
        {{"", "", "p=\"0 0 0\"", "0 1 2 0", ""}, unreadable},
        {{"", "", "p=\"0 0 0\"", "0,1,2", ""}, unreadable},
        {{"", "", "p=\"0 0 0\"", "0 1 2x", ""}, unreadable},
        {{"", "", "p=\"0 0 0\"", "0 0x 1", ""}, unreadable},
    };
    const std::string warning = "Warning: i3d contains non-binary indexed triangle sets: shp/nonfinite.i3d\n";
    for (const Row& row : rows)
    {
        const Case& c = row.c;
        // The subset attributes go on the one subset; attachments come after the subsets.
        const bool isSubsetAttribute = c.extra.rfind("uvDensity", 0) == 0;
        const std::string set =
            "<IndexedTriangleSet name=\"bad\" shapeId=\"7\" " + c.setAttributes + "><Vertices count=\"3\" " +
            c.vertexFlags + "><v p=\"0 0 0\"/><v p=\"1 0 0\"/><v " + c.vertex + "/></Vertices>"
            "<Triangles count=\"1\"><t vi=\"" + c.triangle + "\"/></Triangles><Subsets count=\"1\"><Subset "
            "firstVertex=\"0\" numVertices=\"3\" firstIndex=\"0\" numIndices=\"3\" " +
            (isSubsetAttribute ? c.extra : "") + "/></Subsets>" + (isSubsetAttribute ? "" : c.extra) +
            "</IndexedTriangleSet>\n";
        testutil::CaptureLogSink log;
        Loaded loaded = load("shp/nonfinite.i3d", document(set + plainTriangle("good", 8),
                                                           shapeElement(7, "nodeId=\"3\"") + shapeElement(8)));
        ASSERT_EQ(loaded.error, 0) << set;
        Node* first = childAt(loaded.root.get(), 0);
        ASSERT_NE(first, nullptr);
        EXPECT_FALSE(first->isOfType(EntityType::QsShape)) << set;
        EXPECT_NE(meshOf(shapeAt(loaded.root.get(), 1)), nullptr) << set;
        EXPECT_EQ(log.all(), warning + row.message +
                                 "Warning: Shape s with id 7 not found. Replace with empty transform group.\n")
            << set;
    }
}

TEST(I3DTriangleSetLoad, EmptySetsLoadButUploadNothing)
{
    const std::string sets =
        "<IndexedTriangleSet name=\"none\" shapeId=\"1\"/>\n"
        "<IndexedTriangleSet name=\"zero\" shapeId=\"2\"><Vertices count=\"0\"/><Triangles count=\"0\"/>"
        "<Subsets count=\"0\"/></IndexedTriangleSet>\n"
        "<IndexedTriangleSet name=\"points\" shapeId=\"3\"><Vertices count=\"1\"><v p=\"1 2 3\"/></Vertices>"
        "</IndexedTriangleSet>\n";
    testutil::CaptureLogSink log;
    Loaded loaded = load("shp/empty.i3d", document(sets, shapeElement(1) + shapeElement(2) + shapeElement(3)));
    ASSERT_EQ(loaded.error, 0);
    for (uint32_t i = 0; i < 3; ++i)
    {
        QsShape* shape = shapeAt(loaded.root.get(), i);
        ASSERT_NE(shape, nullptr) << i;
        auto* geometry = static_cast<IndexedTriangleSetGeometry*>(shape->getGeometry());
        EXPECT_EQ(geometry->getStreamingState(), Streamable::STATE_LOADED) << i;
        EXPECT_EQ(geometry->getVertexBuffer(0), nullptr) << i;
        EXPECT_EQ(geometry->getIndexBuffer(), nullptr) << i;
    }
    for (const char* name : {"none", "zero", "points"})
        EXPECT_TRUE(log.contains(std::string("Error: Mesh '") + name + "' has zero triangles.\n")) << log.all();
}

TEST(I3DTriangleSetLoad, SetsWithoutNameOrIdBuildNothingAndTheFirstOfAnIdStays)
{
    testutil::CaptureLogSink log;
    const std::string nameless = "<IndexedTriangleSet shapeId=\"1\"><Vertices/><Subset/></IndexedTriangleSet>\n";
    const std::string idless = "<IndexedTriangleSet name=\"x\"><Vertices/></IndexedTriangleSet>\n";
    const std::string sets = nameless + idless + plainTriangle("first", 2) + plainTriangle("second", 2);
    Loaded loaded = load("shp/ids.i3d", document(sets, shapeElement(1) + shapeElement(2)));
    EXPECT_FALSE(childAt(loaded.root.get(), 0)->isOfType(EntityType::QsShape));
    QsShape* shape = shapeAt(loaded.root.get(), 1);
    ASSERT_NE(shape, nullptr);
    EXPECT_STREQ(shape->getGeometry()->getName(), "first");
    // Nameless and id-less sets are no errors of their own.
    EXPECT_EQ(log.all(), "Warning: i3d contains non-binary indexed triangle sets: shp/ids.i3d\n"
                         "Warning: Shape s with id 1 not found. Replace with empty transform group.\n");
}

TEST(I3DTriangleSetLoad, UvRangeCheckAcceptsPlusThirtyTwoAndRejectsMinusThirtyTwo)
{
    struct Case
    {
        const char* uv;
        bool outOfRange;
    };
    const Case cases[] = {{"32 0", false}, {"0 -31.99", false}, {"-32 0", true}, {"0 32.01", true}, {"0 -40", true}};
    for (const Case& c : cases)
    {
        testutil::CaptureLogSink log;
        const std::string set = triangleSet("uvs", 1, "uv0=\"true\"", "p=\"0 0 0\" t0=\"" + std::string(c.uv) + "\"",
                                            "p=\"1 0 0\" t0=\"0 0\"", "p=\"0 1 0\" t0=\"0 0\"");
        Loaded loaded = load("shp/uv.i3d", document(set, shapeElement(1)));
        // The set loads either way.
        EXPECT_NE(meshOf(shapeAt(loaded.root.get(), 0)), nullptr) << c.uv;
        EXPECT_EQ(log.contains("Error: UVs out of range [-32, 32] 'uvs'.\n"), c.outOfRange) << c.uv;
    }
}

TEST(I3DTriangleSetLoad, IndexWidthFollowsTheVertexCount)
{
    for (uint32_t count : {65536u, 65537u})
    {
        std::string vertices;
        vertices.reserve(count * 16);
        for (uint32_t i = 0; i < count; ++i)
            vertices += "<v p=\"0 0 0\"/>\n";
        const std::string set = "<IndexedTriangleSet name=\"big\" shapeId=\"1\" isOptimized=\"true\"><Vertices count=\"" +
                                std::to_string(count) + "\">" + vertices +
                                "</Vertices><Triangles count=\"1\"><t vi=\"0 1 " + std::to_string(count - 1) +
                                "\"/></Triangles><Subsets count=\"1\"><Subset firstVertex=\"0\" numVertices=\"" +
                                std::to_string(count) +
                                "\" firstIndex=\"0\" numIndices=\"3\"/></Subsets></IndexedTriangleSet>\n";
        Loaded loaded = load("shp/width.i3d", document(set, shapeElement(1)));
        const IndexedTriangleSet* mesh = meshOf(shapeAt(loaded.root.get(), 0));
        ASSERT_NE(mesh, nullptr) << count;
        EXPECT_EQ(mesh->uses32BitIndices(), count > 65536) << count;
        EXPECT_EQ(mesh->getIndex(2), count - 1) << count;
        EXPECT_EQ(mesh->getIndexBufferSize() >= (count > 65536 ? 12u : 6u), true);
    }
}

TEST(I3DTriangleSetLoad, TangentsAreComputedFromNormalsAndTheFirstUvSet)
{
    const std::string set =
        triangleSet("tan", 1, "normal=\"true\" uv1=\"true\" tangent=\"true\"", "p=\"0 0 0\" n=\"0 1 0\" t1=\"0 0\"",
                    "p=\"1 0 0\" n=\"0 1 0\" t1=\"1 0\"", "p=\"0 0 1\" n=\"0 1 0\" t1=\"0 1\"");
    Loaded loaded = load("shp/tangent.i3d", document(set, shapeElement(1)));
    const IndexedTriangleSet* mesh = meshOf(shapeAt(loaded.root.get(), 0));
    ASSERT_NE(mesh, nullptr);
    ASSERT_TRUE(mesh->mTangents);
    EXPECT_NEAR(mesh->mTangents[0], 1.0f, 1e-5f);
    EXPECT_NEAR(mesh->mTangents[1], 0.0f, 1e-5f);
    EXPECT_NEAR(std::abs(mesh->mTangents[3]), 1.0f, 1e-5f);
}

TEST(I3DTriangleSetLoad, AttachmentsGetTheirPlacementAndMissingBoundsFromTheirSubset)
{
    const std::string set =
        "<IndexedTriangleSet name=\"att\" shapeId=\"4\" isAttachment=\"true\" isOptimized=\"true\">"
        "<Vertices count=\"6\"><v p=\"0 0 0\"/><v p=\"2 0 0\"/><v p=\"0 2 0\"/>"
        "<v p=\"10 0 0\"/><v p=\"12 0 0\"/><v p=\"10 2 0\"/></Vertices>"
        "<Triangles count=\"2\"><t vi=\"0 1 2\"/><t vi=\"3 4 5\"/></Triangles>"
        "<Subsets count=\"2\"><Subset firstVertex=\"0\" numVertices=\"3\" firstIndex=\"0\" numIndices=\"3\"/>"
        "<Subset firstVertex=\"3\" numVertices=\"3\" firstIndex=\"3\" numIndices=\"3\"/></Subsets>"
        "<Attachments count=\"2\"><Attachment faceIndex=\"9\" bvCenter=\"1 1 1\" bvRadius=\"5\" rotation=\"90 0 0\" "
        "translation=\"1 2 3\" scale=\"2 2 2\"/><Attachment faceIndex=\"11\"/></Attachments></IndexedTriangleSet>\n";
    Loaded loaded = load("shp/attach.i3d", document(set, shapeElement(4)));
    QsShape* shape = shapeAt(loaded.root.get(), 0);
    ASSERT_NE(shape, nullptr);
    ASSERT_TRUE((shape->getGeometry()->getGeometryFlags() & Geometry::FLAG_SPLIT_ATTACHMENT) != 0);
    auto* geometry = static_cast<MeshSplitAttachmentGeometry*>(shape->getGeometry());
    ASSERT_EQ(geometry->getFaces().size(), 2u);
    EXPECT_EQ(geometry->getFaces()[1].faceIndex, 11u);
    EXPECT_EQ(geometry->getFaces()[1].attachmentIndex, 1u);
    const MeshSplitAttachmentSharedData* shared = geometry->getSharedData();
    ASSERT_EQ(shared->getNumAttachments(), 2u);
    const MeshSplitAttachment& first = shared->getAttachment(0);
    EXPECT_EQ(first.bvRadius, 5.0f);
    // 90 degrees about X turns the y row into z; rows are scaled by 2; row 3 is the translation.
    EXPECT_NEAR(first.transform.m[1][2], 2.0f, 1e-5f);
    EXPECT_NEAR(first.transform.m[0][0], 2.0f, 1e-5f);
    EXPECT_EQ(first.transform.m[3][1], 2.0f);
    EXPECT_EQ(first.transform.m[3][3], 1.0f);
    const MeshSplitAttachment& second = shared->getAttachment(1);
    EXPECT_GT(second.bvRadius, 0.0f);
    EXPECT_NEAR(second.bvCenter.x, 11.0f, 0.5f);
}

TEST(I3DShapeLoad, MissingGeometryGivesAnEmptyGroupThatKeepsItsIdAndChildren)
{
    testutil::CaptureLogSink log;
    const std::string scene = "    <Shape name=\"gone\" shapeId=\"99\" translation=\"1 2 3\" nodeId=\"5\">\n"
                              "      <TransformGroup name=\"kid\"/>\n    </Shape>\n"
                              "    <Shape name=\"noid\"/>\n";
    Loaded loaded = load("shp/missing.i3d", document("", scene));
    Node* group = childAt(loaded.root.get(), 0);
    ASSERT_NE(group, nullptr);
    EXPECT_FALSE(group->isOfType(EntityType::QsShape));
    EXPECT_STREQ(group->getName(), "gone");
    EXPECT_EQ(static_cast<TransformGroup*>(group)->getTranslation().y, 2.0f);
    EXPECT_EQ(group->getNumChildren(), 1u);
    EXPECT_STREQ(childAt(loaded.root.get(), 1)->getName(), "noid");
    EXPECT_EQ(log.all(), "Warning: Shape gone with id 99 not found. Replace with empty transform group.\n"
                         "Warning: Shape noid with id 4294967295 not found. Replace with empty transform group.\n");
}

TEST(I3DShapeLoad, FlagAttributesFollowTheirBoolRules)
{
    struct Case
    {
        const char* attributes;
        uint32_t set;
        uint32_t clear;
    };
    const Case cases[] = {
        {"", 0x80 | 0x800, 0x100 | 0x200 | 0x400},
        {"castsShadows=\"yes\" receiveShadows=\"FALSE\"", 0x100, 0x200},
        {"distanceBlending=\"false\" renderedInViewports=\"no\"", 0x80, 0x800},
        {"renderedInViewports=\"False\"", 0, 0x80},
        {"nonRenderable=\"true\" occluder=\"true\" doubleSided=\"1\" materialHolder=\"true\"",
         0x400 | 0x1000 | 0x40 | 0x2000000, 0},
        {"terrainDecal=\"true\"", 0x1000000 | 0x4000000, 0},
        {"buildNavMeshMask=\"0x3\" buildNavMesh=\"true\"", 0x3u << 14, 0xFCu << 14},
        {"buildNavMesh=\"true\"", 0xFFu << 14, 0},
        {"decalLayer=\"5\"", 1u << 22, 2u << 22},
    };
    for (const Case& c : cases)
    {
        Loaded loaded = load("shp/flags.i3d", document(plainTriangle("m", 1), shapeElement(1, c.attributes)));
        QsShape* shape = shapeAt(loaded.root.get(), 0);
        ASSERT_NE(shape, nullptr) << c.attributes;
        EXPECT_EQ(shape->getShapeFlags() & c.set, c.set) << c.attributes;
        EXPECT_EQ(shape->getShapeFlags() & c.clear, 0u) << c.attributes;
    }
}

TEST(I3DShapeLoad, MaterialIdsFillTheSlotsInOrderAndSkipMissingOnes)
{
    QsMaterial* three = makeMaterial(3.0f);
    QsMaterial* five = makeMaterial(5.0f);
    const std::map<int32_t, QsMaterial*> materials = {{3, three}, {5, five}};
    struct Case
    {
        const char* ids;
        std::vector<QsMaterial*> slots;
        const char* warning;
    };
    const Case cases[] = {
        {"3,,5", {three, five}, ""},
        {"5 3", {five, three}, ""},
        {",3", {three}, "Warning: Material with id 0 not found in shape 's'.\n"},
        {"3,4", {three}, "Warning: Material with id 4 not found in shape 's'.\n"},
        {"", {}, ""},
    };
    for (const Case& c : cases)
    {
        testutil::CaptureLogSink log;
        Loaded loaded = load("shp/materials.i3d",
                             document(plainTriangle("m", 1), shapeElement(1, "materialIds=\"" + std::string(c.ids) + "\"")),
                             materials);
        QsShape* shape = shapeAt(loaded.root.get(), 0);
        ASSERT_NE(shape, nullptr) << c.ids;
        ASSERT_EQ(shape->getNumMaterials(), c.slots.size()) << c.ids;
        for (uint32_t i = 0; i < c.slots.size(); ++i)
            EXPECT_EQ(shape->getMaterial(i), c.slots[i]) << c.ids;
        EXPECT_EQ(log.all(), std::string("Warning: i3d contains non-binary indexed triangle sets: shp/materials.i3d\n") +
                                 c.warning)
            << c.ids;
    }
    three->release();
    five->release();
}

TEST(I3DShapeLoad, IdListsSkipEverythingUpToTheNextDigit)
{
    struct Case
    {
        const char* text;
        std::vector<uint32_t> ids;
    };
    const Case cases[] = {
        {"1 2 3", {1, 2, 3}}, {"1,2,3", {1, 2, 3}}, {"3;4 , 5", {3, 4, 5}}, {" 3;4 , 5", {0, 3, 4, 5}},
        {"7 ", {7}},          {"", {}},             {"0x1F 2", {31, 2}},
    };
    for (const Case& c : cases)
    {
        const char* attributes[] = {"ids", c.text, nullptr};
        std::vector<uint32_t> ids = {42};
        EXPECT_TRUE(I3DLoad::readIdListAttribute(attributes, "ids", ids)) << c.text;
        EXPECT_EQ(ids, c.ids) << c.text;
    }
    const char* none[] = {"other", "1", nullptr};
    std::vector<uint32_t> ids;
    EXPECT_FALSE(I3DLoad::readIdListAttribute(none, "ids", ids));
}

TEST(I3DShapeLoad, SkinsBindToBonesDeclaredLaterAndAMissingBoneUnbindsTheSkin)
{
    const std::string set = triangleSet("skin", 1, "blendweights=\"true\"", "p=\"0 0 0\" bw=\"1\" bi=\"0\"",
                                        "p=\"1 0 0\" bw=\"1\" bi=\"1\"", "p=\"0 1 0\" bw=\"1\" bi=\"1\"");
    {
        testutil::CaptureLogSink log;
        Loaded loaded = load("shp/skin.i3d", document(set, shapeElement(1, "skinBindNodeIds=\"11 12\"") +
                                                               "    <TransformGroup name=\"b1\" nodeId=\"11\"/>\n"
                                                               "    <TransformGroup name=\"b2\" nodeId=\"12\"/>\n"));
        QsShape* shape = shapeAt(loaded.root.get(), 0);
        ASSERT_NE(shape, nullptr);
        ASSERT_NE(shape->getSkinData(), nullptr);
        ASSERT_EQ(shape->getSkinData()->boneCount, 2u);
        EXPECT_STREQ(shape->getSkinData()->bones[1]->getName(), "b2");
        EXPECT_FALSE(log.contains("skin bind"));
    }
    {
        testutil::CaptureLogSink log;
        Loaded loaded = load("shp/skin.i3d", document(set, shapeElement(1, "skinBindNodeIds=\"11 13 14\"") +
                                                               "    <TransformGroup name=\"b1\" nodeId=\"11\"/>\n"));
        QsShape* shape = shapeAt(loaded.root.get(), 0);
        ASSERT_NE(shape, nullptr);
        EXPECT_EQ(shape->getSkinData(), nullptr);
        EXPECT_TRUE(log.contains("Warning: Failed to find skin bind node id 13 for shape 's'\n"));
        EXPECT_FALSE(log.contains("id 14"));
    }
}

TEST(I3DShapeLoad, AdPlacementsAreRegisteredWithTheSceneKey)
{
    BillboardShape::getAdsRegistry().clear();
    Loaded loaded = load("shp/ads.i3d", document(plainTriangle("m", 1), shapeElement(1, "adPlacementId=\"77\"") +
                                                                            shapeElement(1, "adPlacementId=\"0\"")));
    QsShape* placed = shapeAt(loaded.root.get(), 0);
    ASSERT_NE(placed, nullptr);
    EXPECT_NE(placed->getShapeFlags() & QsShape::SHAPE_AD_PLACEMENT, 0u);
    EXPECT_EQ(shapeAt(loaded.root.get(), 1)->getShapeFlags() & QsShape::SHAPE_AD_PLACEMENT, 0u);
    std::vector<BillboardShape::AdPlacementData> records = BillboardShape::getAdsRegistry().getRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].entityId, placed->getId());
    EXPECT_EQ(records[0].placementId, 77u);
    EXPECT_EQ(records[0].registry, &BillboardShape::getAdsRegistry());
    uint8_t expected[16];
    BillboardShape::computeSceneKey("shp/ads.i3d", BillboardShape::getSceneFolders(), expected);
    EXPECT_EQ(std::memcmp(records[0].sceneKey, expected, 16), 0);
    std::string text;
    FileOutputStream out(&text);
    I3DSave::writeShapeAttributes(*placed, {}, out);
    EXPECT_NE(text.find(" adPlacementId=\"77\""), std::string::npos) << text;
    // A placement flag without a record writes no id.
    BillboardShape::getAdsRegistry().clear();
    std::string orphan;
    FileOutputStream orphanOut(&orphan);
    I3DSave::writeShapeAttributes(*placed, {}, orphanOut);
    EXPECT_EQ(orphan.find("adPlacementId"), std::string::npos) << orphan;
}

TEST(BillboardShape, SceneKeyNamesTheLocationAndThePathBelowIt)
{
    BillboardShape::SceneFolders folders;
    folders.profileDlcFolder = "/home/u/Documents/My Games/Vantor/pdlc/";
    folders.dataDlcFolder = "/opt/game/data/pdlc/";
    folders.dataRootPath = "/opt/game/data/";
    folders.modsFolder = "/home/u/mods/";
    struct Case
    {
        const char* fileName;
        const char* hashed;
    };
    const Case cases[] = {
        {"/home/u/Documents/My Games/Vantor/pdlc/a/map.i3d", "$dlc$a/map.i3d"},
        {"/opt/game/data/pdlc/b/map.i3d", "$dlc$b/map.i3d"},
        {"/opt/game/data/maps/map.i3d", "$game$maps/map.i3d"},
        {"/home/u/mods/m/map.i3d", "$mod$m/map.i3d"},
        {"/elsewhere/map.i3d", "$game$/elsewhere/map.i3d"},
        {"C:/data/map.i3d", "$game$C:/data/map.i3d"},
        {"data/maps/map.i3d", "$game$data/maps/map.i3d"},
    };
    for (const Case& c : cases)
    {
        uint8_t key[16];
        BillboardShape::computeSceneKey(c.fileName, folders, key);
        Md5Hash hash;
        hash.update(c.hashed, std::strlen(c.hashed));
        uint8_t expected[16];
        hash.final(expected);
        EXPECT_EQ(std::memcmp(key, expected, 16), 0) << c.fileName;
    }
}

TEST(I3DTriangleSetSave, WritesTheElementLineByLine)
{
    auto set = std::make_unique<IndexedTriangleSet>();
    set->allocateVertices(3, TriangleSet::ATTR_NORMAL | TriangleSet::ATTR_UV0 | TriangleSet::ATTR_BLEND_WEIGHTS |
                                 TriangleSet::ATTR_SINGLE_BONE | TriangleSet::ATTR_TANGENT);
    const float positions[9] = {0, 0, 0, 1.5f, 0, 0, 0, 1, 0};
    std::memcpy(set->mPositions.get(), positions, sizeof(positions));
    for (int i = 0; i < 3; ++i)
    {
        set->mNormals[i * 3] = 0;
        set->mNormals[i * 3 + 1] = 0;
        set->mNormals[i * 3 + 2] = 1;
        set->mUvs[0][i * 2] = 0.25f * i;
        set->mUvs[0][i * 2 + 1] = 0;
        set->mBlendIndices[i] = static_cast<uint8_t>(i + 1);
    }
    set->allocateIndices(3);
    set->setIndex(0, 0);
    set->setIndex(1, 1);
    set->setIndex(2, 2);
    set->allocateSubsets(1);
    set->setSubset(0, std::make_unique<IndexedTriangleSet::Subset>(0, 3, 0, 3, 0.5f, 0, 0, 0));
    set->mMeshUsage = 3;
    set->mIsOptimized = true;
    const char* slotNames[] = {"a&b"};
    std::string text;
    FileOutputStream out(&text);
    I3DSaveUtil::writeTriangleSetElement(*set, "tri\"1", 12, Vector3(1, 2, 3), 4.0f, 1, slotNames, out);
    EXPECT_EQ(text,
              "    <IndexedTriangleSet name=\"tri&quot;1\" shapeId=\"12\" meshUsage=\"3\" bvCenter=\"1 2 3\" "
              "bvRadius=\"4\" isOptimized=\"true\">\n"
              "      <Vertices count=\"3\" normal=\"true\" uv0=\"true\" singleblendweights=\"true\" tangent=\"true\">\n"
              "        <v p=\"0 0 0\" n=\"0 0 1\" t0=\"0 0\" bi=\"1\"/>\n"
              "        <v p=\"1.5 0 0\" n=\"0 0 1\" t0=\"0.25 0\" bi=\"2\"/>\n"
              "        <v p=\"0 1 0\" n=\"0 0 1\" t0=\"0.5 0\" bi=\"3\"/>\n"
              "      </Vertices>\n"
              "      <Triangles count=\"1\">\n"
              "        <t vi=\"0 1 2\"/>\n"
              "      </Triangles>\n"
              "      <Subsets count=\"1\">\n"
              "        <Subset firstVertex=\"0\" numVertices=\"3\" firstIndex=\"0\" numIndices=\"3\" uvDensity0=\"0.5\" "
              "materialSlotName=\"a&amp;b\"/>\n"
              "      </Subsets>\n"
              "    </IndexedTriangleSet>\n");
}

TEST(I3DTriangleSetSave, WrittenSetsLoadBackUnchanged)
{
    const std::string source = triangleSet(
        "round", 3, "normal=\"true\" uv0=\"true\" uv2=\"true\" color=\"true\" blendweights=\"true\" generic=\"true\"",
        "p=\"1 2 3\" n=\"0 0 1\" t0=\"0.5 0.25\" t2=\"1 2\" c=\"0.1 0.2 0.3 0.4\" bw=\"0.25 0.75 0 0\" bi=\"1 2 3 4\" "
        "g=\"7\"",
        "p=\"4 5 6\" n=\"0 1 0\" t0=\"1 1\" t2=\"3 4\" c=\"1 1 1 1\" bw=\"1 0 0 0\" bi=\"3\"",
        "p=\"7 8 9.125\" n=\"1 0 0\" t0=\"0 1\" t2=\"5 6\" c=\"0 0 0 0\" bw=\"0 0 0 1\" bi=\"0 0 0 9\" g=\"-2\"",
        "firstVertex=\"0\" numVertices=\"3\" firstIndex=\"0\" numIndices=\"3\" materialSlotName=\"leaf\"",
        "isOptimized=\"true\" meshUsage=\"9\" noBindPose=\"true\" bvCenter=\"1 1 1\" bvRadius=\"20\"");
    Loaded first = load("shp/round1.i3d", document(source, shapeElement(3)));
    QsShape* shape = shapeAt(first.root.get(), 0);
    ASSERT_NE(shape, nullptr);
    auto* geometry = static_cast<IndexedTriangleSetGeometry*>(shape->getGeometry());
    const IndexedTriangleSet& set = *geometry->getTriangleSet();
    const char* slotNames[] = {geometry->getMaterialSlotName(0)};
    std::string written;
    FileOutputStream out(&written);
    I3DSaveUtil::writeTriangleSetElement(set, geometry->getName(), 3, Vector3(1, 1, 1), 20.0f, 1, slotNames, out);

    Loaded second = load("shp/round2.i3d", document(written, shapeElement(3)));
    QsShape* again = shapeAt(second.root.get(), 0);
    ASSERT_NE(again, nullptr);
    auto* geometry2 = static_cast<IndexedTriangleSetGeometry*>(again->getGeometry());
    const IndexedTriangleSet& set2 = *geometry2->getTriangleSet();
    ASSERT_EQ(set2.mNumVertices, 3u);
    EXPECT_EQ(set2.mAttributeFlags, set.mAttributeFlags);
    EXPECT_EQ(std::memcmp(set2.mPositions.get(), set.mPositions.get(), 9 * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(set2.mNormals.get(), set.mNormals.get(), 9 * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(set2.mUvs[2].get(), set.mUvs[2].get(), 6 * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(set2.mColors.get(), set.mColors.get(), 12 * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(set2.mBlendWeights.get(), set.mBlendWeights.get(), 12 * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(set2.mBlendIndices.get(), set.mBlendIndices.get(), 12), 0);
    EXPECT_EQ(std::memcmp(set2.mGeneric.get(), set.mGeneric.get(), 3 * sizeof(float)), 0);
    EXPECT_EQ(set2.mMeshUsage, 9u);
    EXPECT_TRUE(set2.mNoBindPose);
    EXPECT_EQ(set2.getSubset(0)->uvDensity[2], set.getSubset(0)->uvDensity[2]);
    EXPECT_STREQ(geometry2->getMaterialSlotName(0), "leaf");
    std::string rewritten;
    FileOutputStream out2(&rewritten);
    const char* slotNames2[] = {geometry2->getMaterialSlotName(0)};
    I3DSaveUtil::writeTriangleSetElement(set2, geometry2->getName(), 3, Vector3(1, 1, 1), 20.0f, 1, slotNames2, out2);
    EXPECT_EQ(rewritten, written);
}

TEST(I3DTriangleSetSave, AttachmentSetsKeepTheirPlacementAndReduceToTheirFaces)
{
    const std::string set =
        "<IndexedTriangleSet name=\"att\" shapeId=\"4\" isAttachment=\"true\" isOptimized=\"true\">"
        "<Vertices count=\"6\"><v p=\"0 0 0\"/><v p=\"2 0 0\"/><v p=\"0 2 0\"/>"
        "<v p=\"10 0 0\"/><v p=\"12 0 0\"/><v p=\"10 2 0\"/></Vertices>"
        "<Triangles count=\"2\"><t vi=\"0 1 2\"/><t vi=\"3 4 5\"/></Triangles>"
        "<Subsets count=\"2\"><Subset firstVertex=\"0\" numVertices=\"3\" firstIndex=\"0\" numIndices=\"3\"/>"
        "<Subset firstVertex=\"3\" numVertices=\"3\" firstIndex=\"3\" numIndices=\"3\"/></Subsets>"
        "<Attachments count=\"2\"><Attachment faceIndex=\"9\" bvCenter=\"1 1 1\" bvRadius=\"5\" rotation=\"90 0 0\" "
        "translation=\"1 2 3\"/><Attachment faceIndex=\"11\" bvCenter=\"0 0 0\" bvRadius=\"1\" scale=\"2 2 2\"/>"
        "</Attachments></IndexedTriangleSet>\n";
    Loaded loaded = load("shp/attach2.i3d", document(set, shapeElement(4)));
    auto* geometry = static_cast<MeshSplitAttachmentGeometry*>(shapeAt(loaded.root.get(), 0)->getGeometry());
    std::string full;
    FileOutputStream out(&full);
    I3DSaveUtil::writeAttachmentGeometryElement(*geometry, "att", 4, out);
    EXPECT_NE(full.find("<IndexedTriangleSet name=\"att\" shapeId=\"4\" meshUsage=\"0\" isOptimized=\"true\" "
                        "isAttachment=\"true\">\n"),
              std::string::npos)
        << full;
    EXPECT_NE(full.find("      <Attachments count=\"2\">\n        <Attachment faceIndex=\"9\" bvCenter=\"1 1 1\" "
                        "bvRadius=\"5\" translation=\"1 2 3\" rotation=\"90 0 0\"/>\n        <Attachment "
                        "faceIndex=\"11\" bvCenter=\"0 0 0\" bvRadius=\"1\" scale=\"2 2 2\"/>\n      </Attachments>\n"
                        "    </IndexedTriangleSet>\n"),
              std::string::npos)
        << full;

    // A geometry showing only the second attachment is written from a set holding just that one.
    MeshSplitAttachmentFace face;
    face.faceIndex = 11;
    face.attachmentIndex = 1;
    auto* partial = new MeshSplitAttachmentGeometry("part", {face}, geometry->getSharedData());
    partial->addRef();
    std::string reduced;
    FileOutputStream out2(&reduced);
    I3DSaveUtil::writeAttachmentGeometryElement(*partial, "part", 5, out2);
    partial->release();
    EXPECT_NE(reduced.find("<Vertices count=\"3\">\n        <v p=\"10 0 0\"/>\n        <v p=\"12 0 0\"/>\n"
                           "        <v p=\"10 2 0\"/>\n"),
              std::string::npos)
        << reduced;
    EXPECT_NE(reduced.find("<t vi=\"0 1 2\"/>"), std::string::npos) << reduced;
    EXPECT_NE(reduced.find("<Subsets count=\"1\">\n        <Subset firstVertex=\"0\" numVertices=\"3\" firstIndex=\"0\" "
                           "numIndices=\"3\"/>"),
              std::string::npos)
        << reduced;
    EXPECT_NE(reduced.find("<Attachments count=\"1\">\n        <Attachment faceIndex=\"11\" bvCenter=\"0 0 0\" "
                           "bvRadius=\"1\" scale=\"2 2 2\"/>"),
              std::string::npos)
        << reduced;
}

TEST(I3DShapeSave, ShapeAttributesFollowTheFlagsSkinAndMaterials)
{
    QsMaterial* three = makeMaterial(13.0f);
    const std::string set = triangleSet("skin", 1, "blendweights=\"true\"", "p=\"0 0 0\" bw=\"1\" bi=\"0\"",
                                        "p=\"1 0 0\" bw=\"1\" bi=\"1\"", "p=\"0 1 0\" bw=\"1\" bi=\"1\"");
    const std::string scene =
        "    <Shape name=\"s\" shapeId=\"1\" materialIds=\"3\" castsShadows=\"true\" distanceBlending=\"false\" "
        "buildNavMeshMask=\"0x5\" decalLayer=\"2\" doubleSided=\"true\" terrainDecal=\"true\" "
        "skinBindNodeIds=\"11 12\"/>\n"
        "    <TransformGroup name=\"b1\" nodeId=\"11\"/>\n    <TransformGroup name=\"b2\" nodeId=\"12\"/>\n"
        "    <Shape name=\"bare\" shapeId=\"1\"/>\n";
    Loaded loaded = load("shp/saveshape.i3d", document(set, scene), {{3, three}});
    QsShape* shape = shapeAt(loaded.root.get(), 0);
    ASSERT_NE(shape, nullptr);
    Node* b1 = childAt(loaded.root.get(), 1);
    Node* b2 = childAt(loaded.root.get(), 2);
    std::unordered_set<const ScenegraphNode*> all = {shape, static_cast<ScenegraphNode*>(b1),
                                                     static_cast<ScenegraphNode*>(b2)};
    std::string text;
    FileOutputStream out(&text);
    I3DSave::writeShapeAttributes(*shape, all, out);
    EXPECT_EQ(text, " castsShadows=\"true\" receiveShadows=\"false\" distanceBlending=\"false\" terrainDecal=\"true\" "
                    "doubleSided=\"true\" buildNavMeshMask=\"0x5\" decalLayer=\"2\" skinBindNodeIds=\"" +
                        std::to_string(b1->getId()) + " " + std::to_string(b2->getId()) + "\" materialIds=\"" +
                        std::to_string(three->getId()) + "\"");

    // Part of the skeleton only: no skin is written.
    std::unordered_set<const ScenegraphNode*> partial = {shape, static_cast<ScenegraphNode*>(b1)};
    std::string partialText;
    FileOutputStream partialOut(&partialText);
    I3DSave::writeShapeAttributes(*shape, partial, partialOut);
    EXPECT_EQ(partialText.find("skinBindNodeIds"), std::string::npos);

    // No material slots: the attribute is written empty and reads back as no slots.
    std::string bareText;
    FileOutputStream bareOut(&bareText);
    I3DSave::writeShapeAttributes(*shapeAt(loaded.root.get(), 3), all, bareOut);
    EXPECT_EQ(bareText, " castsShadows=\"false\" receiveShadows=\"false\" materialIds=\"\"");
    three->release();
}

TEST(I3DShapeLoad, CuttableMeshesMakeSplitShapesThatShareTheirCutSurfaceArea)
{
    auto* cuttable = new CuttableTestGeometry();
    cuttable->addRef();
    testutil::CaptureLogSink log;
    const std::string scene = "    <Shape name=\"a\" shapeId=\"1\" splitType=\"65\" splitUvs=\"0.5 0.25 1 0.75 2\"/>\n"
                              "    <Shape name=\"b\" shapeId=\"1\" splitType=\"3\" splitUvs=\"0.5 0.25 1 0.75 2\"/>\n"
                              "    <Shape name=\"c\" shapeId=\"1\"/>\n"
                              "    <Shape name=\"plain\" shapeId=\"2\" splitType=\"4\"/>\n";
    Loaded loaded = load("shp/split.i3d", document(plainTriangle("mesh", 2), scene), {}, {{1, cuttable}});
    auto splitAt = [&](uint32_t i) {
        Node* node = childAt(loaded.root.get(), i);
        return node != nullptr && node->isOfType(EntityType::MeshSplitShape) ? static_cast<MeshSplitShape*>(node)
                                                                              : nullptr;
    };
    MeshSplitShape* a = splitAt(0);
    MeshSplitShape* b = splitAt(1);
    MeshSplitShape* c = splitAt(2);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->getSplitType(), 1u);
    EXPECT_EQ(b->getSplitType(), 3u);
    EXPECT_EQ(c->getSplitType(), 1u);
    EXPECT_EQ(a->getSplitUvs(), b->getSplitUvs());
    EXPECT_EQ(a->getSplitUvs()->width, 0.5f);
    EXPECT_EQ(a->getSplitUvs()->height, 0.5f);
    EXPECT_EQ(c->getSplitUvs()->u, 0.83447265625f);
    EXPECT_EQ(c->getSplitUvs()->v, 0.6765267f);
    EXPECT_EQ(a->getSplitFileId(), -1);
    // A plain mesh asked to be cut stays an ordinary shape: meshes cannot be converted here.
    EXPECT_FALSE(childAt(loaded.root.get(), 3)->isOfType(EntityType::MeshSplitShape));
    EXPECT_NE(shapeAt(loaded.root.get(), 3), nullptr);
    EXPECT_TRUE(log.contains("Warning: Shape c with id 1 is of split shape type, but no splitType is defined.\n"));
    EXPECT_FALSE(log.contains("Shape a with id"));

    std::string text;
    FileOutputStream out(&text);
    I3DSave::writeShapeAttributes(*a, {}, out);
    EXPECT_NE(text.find(" splitType=\"1\" splitUvs=\"0.5 0.25 1 0.75 2\""), std::string::npos) << text;
    loaded.root.reset();
    cuttable->release();
}

TEST(I3DShapeLoad, SplitShapesRegisterPerFileAndTreesAlreadyCutAwayAreDeleted)
{
    auto* cuttable = new CuttableTestGeometry();
    cuttable->addRef();
    MeshSplitManager& manager = MeshSplitManager::getInstance();
    manager.clear();
    manager.setCutAwayShapes({{5, 1}});
    splitShapeContext context;
    context.fileId = 5;
    const std::string scene =
        "    <Shape name=\"kept\" shapeId=\"1\" splitType=\"2\" static=\"true\" nodeId=\"1\"/>\n"
        "    <TransformGroup name=\"lod\" lodDistance=\"0 50\">\n"
        "      <Shape name=\"cut\" shapeId=\"1\" splitType=\"2\" static=\"true\" nodeId=\"2\"/>\n"
        "    </TransformGroup>\n"
        "    <Shape name=\"nobody\" shapeId=\"1\" splitType=\"2\"/>\n"
        "    <Shape name=\"later\" shapeId=\"1\" splitType=\"2\" static=\"true\" skinBindNodeIds=\"2\"/>\n";
    testutil::CaptureLogSink log;
    Loaded loaded = load("shp/cut.i3d", document("", scene), {}, {{1, cuttable}}, &context);
    ASSERT_EQ(loaded.error, 0);
    ASSERT_EQ(loaded.root->getNumChildren(), 3u);
    auto* kept = static_cast<MeshSplitShape*>(childAt(loaded.root.get(), 0));
    auto* nobody = static_cast<MeshSplitShape*>(childAt(loaded.root.get(), 1));
    auto* later = static_cast<MeshSplitShape*>(childAt(loaded.root.get(), 2));
    EXPECT_STREQ(nobody->getName(), "nobody");
    EXPECT_EQ(kept->getSplitFileId(), 5);
    EXPECT_EQ(kept->getSplitShapeIndex(), 0);
    // Without a rigid body a shape is not registered.
    EXPECT_EQ(nobody->getSplitShapeIndex(), -1);
    EXPECT_EQ(later->getSplitShapeIndex(), 2);
    EXPECT_EQ(manager.findSplitShape(5, 0), kept);
    EXPECT_EQ(manager.findSplitShape(5, 1), nullptr);
    // Deleted nodes are gone from the node ids before skins are bound.
    EXPECT_TRUE(log.contains("Warning: Failed to find skin bind node id 2 for shape 'later'\n"));
    loaded.root.reset();
    EXPECT_EQ(manager.findSplitShape(5, 0), nullptr);

    // Without a file id nothing is registered.
    manager.clear();
    Loaded unregistered = load("shp/cut.i3d", document("", scene), {}, {{1, cuttable}});
    EXPECT_EQ(unregistered.root->getNumChildren(), 4u);
    EXPECT_EQ(manager.findSplitShape(-1, 0), nullptr);
    unregistered.root.reset();
    cuttable->release();
}

TEST(I3DShapeSave, SceneLoadSaveLoadKeepsMeshesShapesAndSkins)
{
    const std::string set = triangleSet(
        "mesh", 1, "normal=\"true\" uv0=\"true\" blendweights=\"true\"",
        "p=\"0 0 0\" n=\"0 1 0\" t0=\"0 0\" bw=\"1 0 0 0\" bi=\"0 0 0 0\"",
        "p=\"1 0 0\" n=\"0 1 0\" t0=\"1 0\" bw=\"0.5 0.5 0 0\" bi=\"0 1 0 0\"",
        "p=\"0 0 1.5\" n=\"0 1 0\" t0=\"0 1\" bw=\"0 1 0 0\" bi=\"1 0 0 0\"",
        "firstVertex=\"0\" numVertices=\"3\" firstIndex=\"0\" numIndices=\"3\" materialSlotName=\"skin\"");
    const std::string scene =
        "    <Shape name=\"body\" shapeId=\"1\" materialIds=\"3\" castsShadows=\"true\" receiveShadows=\"true\" "
        "decalLayer=\"3\" "
        "buildNavMeshMask=\"0x81\" renderedInViewports=\"false\" skinBindNodeIds=\"21 22\"/>\n"
        "    <TransformGroup name=\"hip\" nodeId=\"21\"><TransformGroup name=\"knee\" nodeId=\"22\" "
        "translation=\"0 1 0\"/></TransformGroup>\n"
        "    <Shape name=\"copy\" shapeId=\"1\" nonRenderable=\"true\"/>\n";
    QsMaterial* material = makeMaterial(21.0f);
    Loaded first = load("shp/trip1.i3d", document(set, scene), {{3, material}});
    ASSERT_EQ(first.error, 0);

    testutil::TempDir dir;
    ASSERT_TRUE(I3DSave::saveI3D({first.root.get()}, "trip", "Vantor Editor 64bit", "1.0",
                                 dir.file("trip.i3d").c_str(), nullptr, nullptr, false, true, nullptr));
    const std::string saved = testutil::readFileBytes(dir.path() / "trip.i3d");
    // Both shapes show one mesh, written once.
    EXPECT_EQ(saved.find("<IndexedTriangleSet"), saved.rfind("<IndexedTriangleSet")) << saved;
    testutil::CaptureLogSink log;
    Loaded second = load("shp/trip2.i3d", saved);
    ASSERT_EQ(second.error, 0) << saved;
    Node* top = childAt(second.root.get(), 0);
    QsShape* body = shapeAt(top, 0);
    QsShape* copy = shapeAt(top, 2);
    ASSERT_TRUE(body && copy) << saved;
    QsShape* original = shapeAt(first.root.get(), 0);
    EXPECT_EQ(body->getShapeFlags(), original->getShapeFlags());
    EXPECT_EQ(copy->getShapeFlags(), shapeAt(first.root.get(), 2)->getShapeFlags());
    EXPECT_EQ(body->getGeometry(), copy->getGeometry());
    ASSERT_NE(body->getSkinData(), nullptr);
    ASSERT_EQ(body->getSkinData()->boneCount, 2u);
    EXPECT_STREQ(body->getSkinData()->bones[1]->getName(), "knee");
    // The slot is written as the material's id and found again in the Materials section.
    EXPECT_NE(saved.find("materialIds=\"" + std::to_string(material->getId()) + "\""), std::string::npos);
    ASSERT_EQ(body->getNumMaterials(), 1u);
    EXPECT_NE(body->getMaterial(0), nullptr);
    EXPECT_EQ(copy->getNumMaterials(), 0u);

    const IndexedTriangleSet* before = meshOf(original);
    const IndexedTriangleSet* after = meshOf(body);
    ASSERT_TRUE(before && after);
    ASSERT_EQ(after->mNumVertices, before->mNumVertices);
    EXPECT_EQ(after->mAttributeFlags, before->mAttributeFlags);
    EXPECT_EQ(std::memcmp(after->mPositions.get(), before->mPositions.get(), 9 * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(after->mBlendWeights.get(), before->mBlendWeights.get(), 12 * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(after->mBlendIndices.get(), before->mBlendIndices.get(), 12), 0);
    EXPECT_STREQ(static_cast<IndexedTriangleSetGeometry*>(body->getGeometry())->getMaterialSlotName(0), "skin");
    // Only the inline-set notice: every id the saved file names resolves.
    EXPECT_EQ(log.all(), "Warning: i3d contains non-binary indexed triangle sets: shp/trip2.i3d\n");
    first.root.reset();
    second.root.reset();
    material->release();
}
