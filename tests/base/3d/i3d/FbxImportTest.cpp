#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/3d/scene/Camera.h"
#include "base/3d/scene/Geometry.h"
#include "base/3d/scene/LightSource.h"
#include "base/3d/scene/QsMaterial.h"
#include "base/3d/scene/QsShape.h"
#include "base/3d/renderer/Texture.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/3d/i3d/FbxImport.h"
#include "base/3d/i3d/FbxImporter.h"
#include "base/misc/IndexedTriangleSet.h"
#include "support/CaptureLogSink.h"
#include "support/TestUtil.h"

namespace fbx_import_test
{
// Writes small FBX 7.4 text files: models with their node attributes, quad meshes and materials.
class FbxWriter
{
public:
    void axes(int up, int upSign, int front, int frontSign)
    {
        mUp = up;
        mUpSign = upSign;
        mFront = front;
        mFrontSign = frontSign;
    }
    void unit(double centimetres) { mUnit = centimetres; }

    // Returns the model's id; parent 0 is the scene root.
    long model(const char* name, const char* type, long parent, const double t[3], const double r[3] = nullptr,
               const double geometricTranslation[3] = nullptr, const double geometricRotation[3] = nullptr)
    {
        const long id = next();
        std::ostringstream o;
        o << "\tModel: " << id << ", \"Model::" << name << "\", \"" << type << "\" {\n\t\tVersion: 232\n\t\tProperties70:  {\n";
        o << "\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\"," << t[0] << "," << t[1] << "," << t[2] << "\n";
        if (r != nullptr)
            o << "\t\t\tP: \"Lcl Rotation\", \"Lcl Rotation\", \"\", \"A\"," << r[0] << "," << r[1] << "," << r[2] << "\n";
        if (geometricTranslation != nullptr)
            o << "\t\t\tP: \"GeometricTranslation\", \"Vector3D\", \"Vector\", \"\"," << geometricTranslation[0] << ","
              << geometricTranslation[1] << "," << geometricTranslation[2] << "\n";
        if (geometricRotation != nullptr)
            o << "\t\t\tP: \"GeometricRotation\", \"Vector3D\", \"Vector\", \"\"," << geometricRotation[0] << ","
              << geometricRotation[1] << "," << geometricRotation[2] << "\n";
        o << "\t\t}\n\t\tShading: T\n\t\tCulling: \"CullingOff\"\n\t}\n";
        mObjects += o.str();
        connect(id, parent);
        return id;
    }

    // A 100 x 100 quad in the xz plane facing +y, with normals and one UV set.
    void quadMesh(long model, const char* name)
    {
        const long id = next();
        std::ostringstream o;
        o << "\tGeometry: " << id << ", \"Geometry::" << name << "\", \"Mesh\" {\n"
          << "\t\tVertices: *12 {\n\t\t\ta: 0,0,0,100,0,0,100,0,100,0,0,100\n\t\t}\n"
          << "\t\tPolygonVertexIndex: *4 {\n\t\t\ta: 0,3,2,-2\n\t\t}\n\t\tGeometryVersion: 124\n"
          << "\t\tLayerElementNormal: 0 {\n\t\t\tVersion: 101\n\t\t\tName: \"\"\n"
          << "\t\t\tMappingInformationType: \"ByPolygonVertex\"\n\t\t\tReferenceInformationType: \"Direct\"\n"
          << "\t\t\tNormals: *12 {\n\t\t\t\ta: 0,1,0,0,1,0,0,1,0,0,1,0\n\t\t\t}\n\t\t}\n"
          << "\t\tLayerElementUV: 0 {\n\t\t\tVersion: 101\n\t\t\tName: \"map1\"\n"
          << "\t\t\tMappingInformationType: \"ByPolygonVertex\"\n\t\t\tReferenceInformationType: \"IndexToDirect\"\n"
          << "\t\t\tUV: *8 {\n\t\t\t\ta: 0,0,0,1,1,1,1,0\n\t\t\t}\n\t\t\tUVIndex: *4 {\n\t\t\t\ta: 0,1,2,3\n\t\t\t}\n\t\t}\n"
          << "\t\tLayerElementMaterial: 0 {\n\t\t\tVersion: 101\n\t\t\tName: \"\"\n"
          << "\t\t\tMappingInformationType: \"AllSame\"\n\t\t\tReferenceInformationType: \"IndexToDirect\"\n"
          << "\t\t\tMaterials: *1 {\n\t\t\t\ta: 0\n\t\t\t}\n\t\t}\n"
          << "\t\tLayer: 0 {\n\t\t\tVersion: 100\n"
          << "\t\t\tLayerElement:  {\n\t\t\t\tType: \"LayerElementNormal\"\n\t\t\t\tTypedIndex: 0\n\t\t\t}\n"
          << "\t\t\tLayerElement:  {\n\t\t\t\tType: \"LayerElementMaterial\"\n\t\t\t\tTypedIndex: 0\n\t\t\t}\n"
          << "\t\t\tLayerElement:  {\n\t\t\t\tType: \"LayerElementUV\"\n\t\t\t\tTypedIndex: 0\n\t\t\t}\n\t\t}\n\t}\n";
        mObjects += o.str();
        connect(id, model);
    }

    long material(long model, const char* name, const char* shading, const double diffuse[3], const double specular[3])
    {
        const long id = next();
        std::ostringstream o;
        o << "\tMaterial: " << id << ", \"Material::" << name << "\", \"\" {\n\t\tVersion: 102\n\t\tShadingModel: \""
          << shading << "\"\n\t\tMultiLayer: 0\n\t\tProperties70:  {\n"
          << "\t\t\tP: \"DiffuseColor\", \"Color\", \"\", \"A\"," << diffuse[0] << "," << diffuse[1] << "," << diffuse[2] << "\n"
          << "\t\t\tP: \"SpecularColor\", \"Color\", \"\", \"A\"," << specular[0] << "," << specular[1] << ","
          << specular[2] << "\n\t\t}\n\t}\n";
        mObjects += o.str();
        connect(id, model);
        return id;
    }

    // A file texture connected to a material property.
    void texture(long material, const char* property, const char* fileName, const char* relativeFileName)
    {
        const long id = next();
        std::ostringstream o;
        o << "\tTexture: " << id << ", \"Texture::" << property << "\", \"\" {\n\t\tType: \"TextureVideoClip\"\n"
          << "\t\tVersion: 202\n\t\tTextureName: \"Texture::" << property << "\"\n\t\tFileName: \"" << fileName
          << "\"\n\t\tRelativeFilename: \"" << relativeFileName << "\"\n\t}\n";
        mObjects += o.str();
        mConnections += "\tC: \"OP\"," + std::to_string(id) + "," + std::to_string(material) + ", \"" + property + "\"\n";
    }

    void camera(long model, double fieldOfView, double nearPlane, double farPlane)
    {
        const long id = next();
        std::ostringstream o;
        o << "\tNodeAttribute: " << id << ", \"NodeAttribute::\", \"Camera\" {\n\t\tProperties70:  {\n"
          << "\t\t\tP: \"FieldOfView\", \"FieldOfView\", \"\", \"A\"," << fieldOfView << "\n"
          << "\t\t\tP: \"NearPlane\", \"double\", \"Number\", \"\"," << nearPlane << "\n"
          << "\t\t\tP: \"FarPlane\", \"double\", \"Number\", \"\"," << farPlane << "\n"
          << "\t\t}\n\t\tTypeFlags: \"Camera\"\n\t\tGeometryVersion: 124\n\t\tPosition: 0,0,0\n\t\tUp: 0,1,0\n"
          << "\t\tLookAt: 1,0,0\n\t\tCameraOrthoZoom: 1\n\t}\n";
        mObjects += o.str();
        connect(id, model);
    }

    void light(long model, int type, double intensity, double inner, double outer)
    {
        const long id = next();
        std::ostringstream o;
        o << "\tNodeAttribute: " << id << ", \"NodeAttribute::\", \"Light\" {\n\t\tProperties70:  {\n"
          << "\t\t\tP: \"LightType\", \"enum\", \"\", \"\"," << type << "\n"
          << "\t\t\tP: \"Color\", \"Color\", \"\", \"A\",1,1,1\n"
          << "\t\t\tP: \"Intensity\", \"Number\", \"\", \"A\"," << intensity << "\n"
          << "\t\t\tP: \"InnerAngle\", \"Number\", \"\", \"A\"," << inner << "\n"
          << "\t\t\tP: \"OuterAngle\", \"Number\", \"\", \"A\"," << outer << "\n"
          << "\t\t}\n\t\tTypeFlags: \"Light\"\n\t\tGeometryVersion: 124\n\t}\n";
        mObjects += o.str();
        connect(id, model);
    }

    void nurbsCurve(long model)
    {
        const long id = next();
        std::ostringstream o;
        o << "\tGeometry: " << id << ", \"Geometry::curve\", \"NurbsCurve\" {\n\t\tType: \"NurbsCurve\"\n"
          << "\t\tNurbsCurveVersion: 100\n\t\tOrder: 4\n\t\tDimension: 3\n\t\tForm: \"Open\"\n\t\tRational: 0\n"
          << "\t\tPoints: *16 {\n\t\t\ta: 0,0,0,1,1,0,0,1,2,0,0,1,3,1,0,1\n\t\t}\n"
          << "\t\tKnotVector: *8 {\n\t\t\ta: 0,0,0,0,1,1,1,1\n\t\t}\n\t}\n";
        mObjects += o.str();
        connect(id, model);
    }

    std::string text() const
    {
        std::ostringstream o;
        o << "; FBX 7.4.0 project file\n; ----------------------------------------------------\n\n"
          << "FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7400\n\tCreator: \"vantor tests\"\n}\n"
          << "GlobalSettings:  {\n\tVersion: 1000\n\tProperties70:  {\n"
          << "\t\tP: \"UpAxis\", \"int\", \"Integer\", \"\"," << mUp << "\n"
          << "\t\tP: \"UpAxisSign\", \"int\", \"Integer\", \"\"," << mUpSign << "\n"
          << "\t\tP: \"FrontAxis\", \"int\", \"Integer\", \"\"," << mFront << "\n"
          << "\t\tP: \"FrontAxisSign\", \"int\", \"Integer\", \"\"," << mFrontSign << "\n"
          << "\t\tP: \"CoordAxis\", \"int\", \"Integer\", \"\",0\n\t\tP: \"CoordAxisSign\", \"int\", \"Integer\", \"\",1\n"
          << "\t\tP: \"UnitScaleFactor\", \"double\", \"Number\", \"\"," << mUnit << "\n\t}\n}\n"
          << "Objects:  {\n" << mObjects << "}\n\nConnections:  {\n" << mConnections << "}\n";
        return o.str();
    }

    std::string write(const testutil::TempDir& dir, const char* name) const
    {
        const std::string path = (dir.path() / name).string();
        testutil::writeFileBytes(path, text());
        return path;
    }

private:
    long next() { return mNextId++; }
    void connect(long child, long parent)
    {
        mConnections += "\tC: \"OO\"," + std::to_string(child) + "," + std::to_string(parent) + "\n";
    }

    long mNextId = 1000;
    int mUp = 1;
    int mUpSign = 1;
    int mFront = 2;
    int mFrontSign = 1;
    double mUnit = 1.0;
    std::string mObjects;
    std::string mConnections;
};

TransformGroup* findChild(ScenegraphNode* parent, const char* name)
{
    for (uint32_t i = 0; i < parent->getNumChildren(); ++i)
    {
        auto* child = static_cast<TransformGroup*>(parent->getChildAt(i));
        if (std::string(child->getName()) == name)
            return child;
    }
    return nullptr;
}

void expectNear(const Vector3& actual, float x, float y, float z, float tolerance = 1e-4f)
{
    EXPECT_NEAR(actual.x, x, tolerance);
    EXPECT_NEAR(actual.y, y, tolerance);
    EXPECT_NEAR(actual.z, z, tolerance);
}
}

TEST(FbxImport, MeshMaterialCameraAndLightArriveWithNamesTransformsAndFieldOfView)
{
    testutil::TempDir dir;
    fbx_import_test::FbxWriter writer;
    const double boxT[3] = {100, 200, 300};
    const double boxR[3] = {0, 90, 0};
    const long box = writer.model("Box", "Mesh", 0, boxT, boxR);
    writer.quadMesh(box, "BoxMesh");
    const double red[3] = {1, 0, 0};
    const double specular[3] = {0.5, 0.25, 0.75};
    writer.material(box, "Red", "phong", red, specular);
    const double camT[3] = {0, 50, 1000};
    writer.camera(writer.model("Cam", "Camera", 0, camT), 40.0, 10.0, 5000.0);
    const double lampT[3] = {-300, 400, 0};
    writer.light(writer.model("Lamp", "Light", 0, lampT), 2, 150.0, 20.0, 40.0);
    // A child below the camera keeps its FBX global position.
    const double childT[3] = {10, 0, 0};
    writer.model("CamChild", "Null", writer.model("CamParent", "Null", 0, camT), childT);
    const std::string path = writer.write(dir, "scene.fbx");

    FbxImport import;
    ASSERT_TRUE(import.import(path.c_str()));
    std::unique_ptr<TransformGroup> root(import.takeRootNode());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(import.getSceneName(), "scene");
    EXPECT_EQ(import.getFolder(), dir.path().string() + "/");
    EXPECT_FLOAT_EQ(import.getUnitFactor(), 0.01f);

    // Mesh: a shape at the model's position in metres, vertices rotated 90 degrees about y.
    TransformGroup* boxNode = fbx_import_test::findChild(root.get(), "Box");
    ASSERT_NE(boxNode, nullptr);
    ASSERT_TRUE(boxNode->isOfType(EntityType::QsShape));
    auto* shape = static_cast<QsShape*>(boxNode);
    fbx_import_test::expectNear(shape->getWorldTranslation(), 1.0f, 2.0f, 3.0f);
    const IndexedTriangleSet* set = shape->getGeometry()->getTriangleSet();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->mNumVertices, 4u);
    EXPECT_EQ(set->mNumIndices, 6u);
    EXPECT_NE(set->mAttributeFlags & TriangleSet::ATTR_NORMAL, 0u);
    EXPECT_NE(set->mAttributeFlags & TriangleSet::ATTR_UV0, 0u);
    const Matrix4x4& world = shape->getWorldMatrix();
    bool foundCorner = false;
    for (uint32_t v = 0; v < set->mNumVertices; ++v)
    {
        const Vector3 p = world.transformPoint(Vector3(set->mPositions[3 * v], set->mPositions[3 * v + 1], set->mPositions[3 * v + 2]));
        // FBX corner (100, 0, 0) turned about y lands at (0, 0, -1) from the node.
        if (std::fabs(p.x - 1.0f) < 1e-4f && std::fabs(p.z - 2.0f) < 1e-4f)
            foundCorner = true;
        EXPECT_NEAR(p.y, 2.0f, 1e-4f);
    }
    EXPECT_TRUE(foundCorner);
    EXPECT_NE(shape->getShapeFlags() & (QsShape::SHAPE_CASTS_SHADOWS | QsShape::SHAPE_RECEIVES_SHADOWS), 0u);
    // Phong material: diffuse colour and gloss (specular red, 1, specular blue) as single-colour maps.
    ASSERT_EQ(shape->getNumMaterials(), 1u);
    const QsMaterial* material = shape->getMaterial(0);
    ASSERT_NE(material, nullptr);
    ASSERT_NE(material->getDiffuseMap(), nullptr);
    EXPECT_EQ(material->getDiffuseMap()->getName(), "gen_singleColorTexture_0_" + std::to_string(0xFF0000FFu));
    ASSERT_NE(material->getGlossMap(), nullptr);
    EXPECT_EQ(material->getGlossMap()->getName(), "gen_singleColorTexture_0_" + std::to_string(0xFFBFFF80u));
    EXPECT_EQ(material->getNormalMap(), nullptr);

    // Camera: field of view in radians, planes in metres, looking down the FBX camera's +x.
    TransformGroup* camNode = fbx_import_test::findChild(root.get(), "Cam");
    ASSERT_NE(camNode, nullptr);
    ASSERT_TRUE(camNode->isOfType(EntityType::Camera));
    auto* camera = static_cast<Camera*>(camNode);
    EXPECT_NEAR(camera->getFovY(), 40.0f * 3.14159265f / 180.0f, 1e-5f);
    EXPECT_NEAR(camera->getNearClip(), 0.1f, 1e-6f);
    EXPECT_NEAR(camera->getFarClip(), 50.0f, 1e-4f);
    fbx_import_test::expectNear(camera->getWorldTranslation(), 0.0f, 0.5f, 10.0f);
    const Vector3 view = camera->getWorldMatrix().transformDirection(Vector3(0, 0, -1));
    fbx_import_test::expectNear(view, 1.0f, 0.0f, 0.0f);

    // Light: a spot light with the FBX cone angles, pointing down the FBX light's -y.
    TransformGroup* lampNode = fbx_import_test::findChild(root.get(), "Lamp");
    ASSERT_NE(lampNode, nullptr);
    ASSERT_TRUE(lampNode->isOfType(EntityType::LightSource));
    auto* light = static_cast<LightSource*>(lampNode);
    EXPECT_EQ(light->getLightType(), LightSource::TYPE_SPOT);
    EXPECT_NEAR(light->getConeAngle(), 20.0f, 1e-3f);
    EXPECT_NEAR(light->getRange(), 1.5f, 1e-4f);
    fbx_import_test::expectNear(light->getColor(), 1.0f, 1.0f, 1.0f);
    fbx_import_test::expectNear(light->getWorldTranslation(), -3.0f, 4.0f, 0.0f);
    fbx_import_test::expectNear(light->getWorldMatrix().transformDirection(Vector3(0, 0, -1)), 0.0f, -1.0f, 0.0f);

    TransformGroup* camParent = fbx_import_test::findChild(root.get(), "CamParent");
    ASSERT_NE(camParent, nullptr);
    TransformGroup* camChild = fbx_import_test::findChild(camParent, "CamChild");
    ASSERT_NE(camChild, nullptr);
    fbx_import_test::expectNear(camChild->getWorldTranslation(), 0.1f, 0.5f, 10.0f);
}

TEST(FbxImport, WhiteLambertMaterialGetsNoDiffuseMap)
{
    testutil::TempDir dir;
    fbx_import_test::FbxWriter writer;
    const double origin[3] = {0, 0, 0};
    const long plain = writer.model("Plain", "Mesh", 0, origin);
    writer.quadMesh(plain, "PlainMesh");
    const double white[3] = {1, 1, 1};
    const double black[3] = {0, 0, 0};
    writer.material(plain, "White", "lambert", white, black);
    const std::string path = writer.write(dir, "white.fbx");

    FbxImport import;
    ASSERT_TRUE(import.import(path.c_str()));
    auto* shape = static_cast<QsShape*>(fbx_import_test::findChild(import.getRootNode(), "Plain"));
    ASSERT_NE(shape, nullptr);
    ASSERT_EQ(shape->getNumMaterials(), 1u);
    EXPECT_EQ(shape->getMaterial(0)->getDiffuseMap(), nullptr);
    // Lambert materials have no gloss map.
    EXPECT_EQ(shape->getMaterial(0)->getGlossMap(), nullptr);
}

TEST(FbxImport, BumpTextureGivesANormalMapAndTangents)
{
    testutil::TempDir dir;
    fbx_import_test::FbxWriter writer;
    const double origin[3] = {0, 0, 0};
    const long bumpy = writer.model("Bumpy", "Mesh", 0, origin);
    writer.quadMesh(bumpy, "BumpyMesh");
    const double grey[3] = {0.5, 0.5, 0.5};
    const long material = writer.material(bumpy, "Bumpy", "lambert", grey, grey);
    writer.texture(material, "Bump", "/elsewhere/textures/bump.png", "textures/bump.png");
    const std::string path = writer.write(dir, "bump.fbx");

    // The file layer names the texture relative to the FBX file.
    FbxImporter importer;
    ASSERT_TRUE(importer.initialize(path.c_str()));
    ASSERT_TRUE(importer.importScene());
    ASSERT_EQ(importer.getMaterials().size(), 1u);
    const FbxImporter::Material& read = importer.getMaterials()[0];
    ASSERT_EQ(read.textures.count("Bump"), 1u);
    EXPECT_EQ(read.textures.at("Bump")[0].relativeFileName, "textures/bump.png");

    FbxImport import;
    std::string file;
    EXPECT_TRUE(import.findTextureFileName(read, "Bump", file));
    EXPECT_FALSE(import.findTextureFileName(read, "DiffuseColor", file));
    ASSERT_TRUE(import.import(path.c_str()));
    EXPECT_TRUE(import.findTextureFileName(read, "Bump", file));
    EXPECT_EQ(file, dir.path().string() + "/textures/bump.png");
    auto* shape = static_cast<QsShape*>(fbx_import_test::findChild(import.getRootNode(), "Bumpy"));
    ASSERT_NE(shape, nullptr);
    EXPECT_NE(shape->getGeometry()->getTriangleSet()->mAttributeFlags & TriangleSet::ATTR_TANGENT, 0u);
}

TEST(FbxImport, AxisSystemAndUnitAreNormalised)
{
    struct Case
    {
        const char* name;
        int up, upSign, front, frontSign;
        double unit;
        double translation[3];
        Vector3 expected;
    };
    const Case cases[] = {
        // 3ds Max, Z up: converted to Y up.
        {"zup", 2, 1, 1, -1, 1.0, {0, 0, 100}, Vector3(0.0f, 1.0f, 0.0f)},
        // Maya Y up: left as it is.
        {"yup", 1, 1, 2, 1, 1.0, {0, 0, 100}, Vector3(0.0f, 0.0f, 1.0f)},
        // Metres: converted to centimetres, then to engine metres.
        {"metres", 1, 1, 2, 1, 100.0, {1, 2, 3}, Vector3(1.0f, 2.0f, 3.0f)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        testutil::TempDir dir;
        fbx_import_test::FbxWriter writer;
        writer.axes(c.up, c.upSign, c.front, c.frontSign);
        writer.unit(c.unit);
        writer.model("Node", "Null", 0, c.translation);
        const std::string path = writer.write(dir, "axes.fbx");
        FbxImport import;
        ASSERT_TRUE(import.import(path.c_str()));
        TransformGroup* node = fbx_import_test::findChild(import.getRootNode(), "Node");
        ASSERT_NE(node, nullptr);
        fbx_import_test::expectNear(node->getWorldTranslation(), c.expected.x, c.expected.y, c.expected.z);
    }
}

TEST(FbxImport, UnsupportedContentWarnsAndTheRestImports)
{
    testutil::TempDir dir;
    fbx_import_test::FbxWriter writer;
    const double origin[3] = {0, 0, 0};
    const long area = writer.model("Area", "Light", 0, origin);
    writer.light(area, 3, 100.0, 0.0, 45.0);
    writer.model("UnderArea", "Null", area, origin);
    writer.nurbsCurve(writer.model("Curve", "NurbsCurve", 0, origin));
    const double geometricTranslation[3] = {100, 0, 0};
    const double raised[3] = {0, 50, 0};
    const long offset = writer.model("Offset", "Mesh", 0, raised, nullptr, geometricTranslation);
    writer.quadMesh(offset, "OffsetMesh");
    writer.model("UnderOffset", "Null", offset, origin);
    const double quarterTurn[3] = {0, 90, 0};
    writer.quadMesh(writer.model("Turned", "Mesh", 0, origin, nullptr, nullptr, quarterTurn), "TurnedMesh");
    const std::string path = writer.write(dir, "unsupported.fbx");

    testutil::CaptureLogSink log;
    FbxImport import;
    ASSERT_TRUE(import.import(path.c_str()));
    EXPECT_TRUE(log.contains("Warning: Unsupported light type.\n"));
    EXPECT_TRUE(log.contains("NURBS curves"));

    // The area light becomes a transform group that keeps its children.
    TransformGroup* areaNode = fbx_import_test::findChild(import.getRootNode(), "Area");
    ASSERT_NE(areaNode, nullptr);
    EXPECT_FALSE(areaNode->isOfType(EntityType::LightSource));
    EXPECT_NE(fbx_import_test::findChild(areaNode, "UnderArea"), nullptr);
    EXPECT_NE(fbx_import_test::findChild(import.getRootNode(), "Curve"), nullptr);

    // A geometric translation of 100 centimetres moves the vertices by 1; the node itself and its
    // children stay where the node's own transform puts them.
    auto* shape = static_cast<QsShape*>(fbx_import_test::findChild(import.getRootNode(), "Offset"));
    ASSERT_NE(shape, nullptr);
    ASSERT_TRUE(shape->isOfType(EntityType::QsShape));
    const IndexedTriangleSet* set = shape->getGeometry()->getTriangleSet();
    float minX = 1e9f;
    for (uint32_t v = 0; v < set->mNumVertices; ++v)
    {
        const Vector3 p = shape->getWorldMatrix().transformPoint(
            Vector3(set->mPositions[3 * v], set->mPositions[3 * v + 1], set->mPositions[3 * v + 2]));
        minX = std::min(minX, p.x);
    }
    EXPECT_NEAR(minX, 1.0f, 1e-4f);
    fbx_import_test::expectNear(shape->getWorldTranslation(), 0.0f, 0.5f, 0.0f);
    TransformGroup* under = fbx_import_test::findChild(shape, "UnderOffset");
    ASSERT_NE(under, nullptr);
    fbx_import_test::expectNear(under->getWorldTranslation(), 0.0f, 0.5f, 0.0f);

    // A geometric rotation turns the vertices: FBX corner (100, 0, 0) lands at (0, 0, -1).
    auto* turned = static_cast<QsShape*>(fbx_import_test::findChild(import.getRootNode(), "Turned"));
    ASSERT_NE(turned, nullptr);
    const IndexedTriangleSet* turnedSet = turned->getGeometry()->getTriangleSet();
    bool foundTurnedCorner = false;
    for (uint32_t v = 0; v < turnedSet->mNumVertices; ++v)
    {
        const float* p = &turnedSet->mPositions[3 * v];
        if (std::fabs(p[0]) < 1e-4f && std::fabs(p[1]) < 1e-4f && std::fabs(p[2] + 1.0f) < 1e-4f)
            foundTurnedCorner = true;
    }
    EXPECT_TRUE(foundTurnedCorner);
    // Normals turn with it: the quad still faces +y.
    EXPECT_NEAR(turnedSet->mNormals[1], 1.0f, 1e-4f);
}

TEST(FbxImport, UnreadableFileFailsWithTheImportersReason)
{
    testutil::TempDir dir;
    testutil::CaptureLogSink log;
    FbxImport import;
    const std::string missing = (dir.path() / "missing.fbx").string();
    EXPECT_FALSE(import.import(missing.c_str()));
    EXPECT_TRUE(log.contains("Error: FBX importer initialize failed. "));
    EXPECT_EQ(import.getRootNode(), nullptr);
    EXPECT_FLOAT_EQ(import.getUnitFactor(), 1.0f);

    const std::string garbage = (dir.path() / "garbage.fbx").string();
    testutil::writeFileBytes(garbage, "not a scene at all");
    EXPECT_FALSE(import.import(garbage.c_str()));
}
