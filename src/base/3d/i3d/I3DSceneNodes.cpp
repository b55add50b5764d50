// The Scene section: the scene root, transform groups, the attributes every node element shares and
// the end of every node element.
#include <strings.h>

#include <cstring>
#include <vector>

#include "base/3d/scene/LODTransformGroup.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/3d/geometry/MeshSplitShape.h"
#include "base/3d/i3d/I3DLoad.h"
#include "base/io/XmlAttributes.h"
#include "base/misc/Log.h"
#include "base/misc/StringUtil.h"
#include "base/3d/physics/Bt2PhysicsJointObject.h"
#include "base/3d/physics/Bt2PhysicsRBObject.h"

namespace i3d_scene_nodes_detail
{
// Attributes of the "bool" kind: false only for "false" in any letter case.
bool readBoolNotFalse(const char** attributes, const char* name, bool defaultValue)
{
    const char* value = findXmlAttribute(attributes, name);
    if (!value)
        return defaultValue;
    return strcasecmp(value, "false") != 0;
}

// Three blank-separated floats; a missing one reads 0.
void readFloat3(const char* text, Vector3& out)
{
    float values[3] = {0.0f, 0.0f, 0.0f};
    parseFloatList(text, values, 3, ' ');
    out = Vector3(values[0], values[1], values[2]);
}

void readFloatIfPresent(const char** attributes, const char* name, float& out)
{
    getXmlFloatAttribute(attributes, name, out);
}

void readRigidBody(const char** attributes, TransformGroup* node)
{
    uint32_t flags = 0;
    if (readBoolNotFalse(attributes, "static", false))
        flags = PhysicsObject::FLAG_RIGID_BODY | PhysicsObject::FLAG_STATIC;
    else if (readBoolNotFalse(attributes, "dynamic", false))
        flags = PhysicsObject::FLAG_RIGID_BODY | PhysicsObject::FLAG_DYNAMIC;
    else if (readBoolNotFalse(attributes, "kinematic", false))
        flags = PhysicsObject::FLAG_RIGID_BODY | PhysicsObject::FLAG_KINEMATIC;

    if (readBoolNotFalse(attributes, "compound", false))
    {
        // A compound without a body type is no body at all.
        if (flags == 0)
            return;
        flags |= PhysicsObject::FLAG_COMPOUND;
    }
    else if (readBoolNotFalse(attributes, "compoundChild", false))
    {
        flags |= PhysicsObject::FLAG_RIGID_BODY | PhysicsObject::FLAG_COMPOUND_CHILD;
    }
    if ((flags & PhysicsObject::FLAG_RIGID_BODY) == 0)
        return;

    Bt2PhysicsRBObject* body = new Bt2PhysicsRBObject(node);
    node->setPhysicsObject(body);
    uint32_t bodyFlags = body->getFlags() | flags;
    if (!readBoolNotFalse(attributes, "collision", true))
        bodyFlags &= ~PhysicsObject::FLAG_COLLISION_ENABLED;
    if (readBoolNotFalse(attributes, "trigger", false))
        bodyFlags |= PhysicsObject::FLAG_TRIGGER;
    body->setFlags(bodyFlags);
    body->markDirty(bodyFlags);

    uint32_t group = 0xff;
    uint32_t mask = 0xff;
    uint32_t collisionMask = 0;
    if (getXmlUIntAttribute(attributes, "collisionMask", collisionMask))
    {
        group = collisionMask;
        mask = collisionMask;
    }
    else
    {
        getXmlUIntAttribute(attributes, "collisionFilterGroup", group);
        getXmlUIntAttribute(attributes, "collisionFilterMask", mask);
    }
    body->setCollisionFilter(Bt2PhysicsRBObject::makeCollisionFilter(group, mask));

    float value = 0.0f;
    if (getXmlFloatAttribute(attributes, "restitution", value))
        body->setRestitution(value);
    if (getXmlFloatAttribute(attributes, "staticFriction", value))
        body->setStaticFriction(value);
    if (getXmlFloatAttribute(attributes, "dynamicFriction", value))
        body->setDynamicFriction(value);
    if (getXmlFloatAttribute(attributes, "linearDamping", value))
        body->setLinearDamping(value);
    if (getXmlFloatAttribute(attributes, "angularDamping", value))
        body->setAngularDamping(value);
    if (getXmlFloatAttribute(attributes, "rollingFriction", value))
        body->setRollingFriction(value);
    if (getXmlFloatAttribute(attributes, "density", value))
        body->setDensity(value);
    uint32_t iterations = 0;
    if (getXmlUIntAttribute(attributes, "solverIterationCount", iterations))
        body->setSolverIterationCount(iterations);
}

void readJoint(const char** attributes, TransformGroup* node)
{
    if (!readBoolNotFalse(attributes, "joint", false))
        return;
    Bt2PhysicsJointObject* joint = new Bt2PhysicsJointObject(node);
    node->setPhysicsObject(joint);

    uint32_t flags = joint->getFlags();
    if (readBoolNotFalse(attributes, "projection", false))
    {
        flags |= Bt2PhysicsJointObject::FLAG_PROJECTION;
        readFloatIfPresent(attributes, "projDistance", joint->mProjectionDistance);
        readFloatIfPresent(attributes, "projAngle", joint->mProjectionAngle);
    }
    if (readBoolNotFalse(attributes, "xAxisDrive", false))
        flags |= Bt2PhysicsJointObject::FLAG_X_AXIS_DRIVE;
    if (readBoolNotFalse(attributes, "yAxisDrive", false))
        flags |= Bt2PhysicsJointObject::FLAG_Y_AXIS_DRIVE;
    if (readBoolNotFalse(attributes, "zAxisDrive", false))
        flags |= Bt2PhysicsJointObject::FLAG_Z_AXIS_DRIVE;
    if (readBoolNotFalse(attributes, "drivePos", false))
        flags |= Bt2PhysicsJointObject::FLAG_POSITION_DRIVE;
    const uint32_t axisDrives = Bt2PhysicsJointObject::FLAG_X_AXIS_DRIVE | Bt2PhysicsJointObject::FLAG_Y_AXIS_DRIVE |
                                Bt2PhysicsJointObject::FLAG_Z_AXIS_DRIVE;
    if ((flags & axisDrives) != 0)
    {
        readFloatIfPresent(attributes, "driveForceLimit", joint->mDriveForceLimit);
        readFloatIfPresent(attributes, "driveSpring", joint->mDriveSpring);
        readFloatIfPresent(attributes, "driveDamping", joint->mDriveDamping);
    }
    if (readBoolNotFalse(attributes, "breakableJoint", false))
    {
        flags |= Bt2PhysicsJointObject::FLAG_BREAKABLE;
        readFloatIfPresent(attributes, "jointBreakForce", joint->mBreakForce);
        readFloatIfPresent(attributes, "jointBreakTorque", joint->mBreakTorque);
    }
    joint->setFlags(flags);

    static const char* const kLimitNames[3][4] = {
        {"rotMinX", "rotMaxX", "transMinX", "transMaxX"},
        {"rotMinY", "rotMaxY", "transMinY", "transMaxY"},
        {"rotMinZ", "rotMaxZ", "transMinZ", "transMaxZ"},
    };
    for (int axis = 0; axis < 3; ++axis)
    {
        Bt2PhysicsJointObject::AxisLimits& limits = joint->mAxes[axis];
        if (getXmlFloatAttribute(attributes, kLimitNames[axis][0], limits.rotationMin))
            limits.rotationLimited = true;
        if (getXmlFloatAttribute(attributes, kLimitNames[axis][1], limits.rotationMax))
            limits.rotationLimited = true;
        if (getXmlFloatAttribute(attributes, kLimitNames[axis][2], limits.translationMin))
            limits.translationLimited = true;
        if (getXmlFloatAttribute(attributes, kLimitNames[axis][3], limits.translationMax))
            limits.translationLimited = true;
    }
}
} // namespace i3d_scene_nodes_detail

void I3DLoad::startI3D(I3DLoad* loader, const char*, const char** attributes)
{
    const char* version = findXmlAttribute(attributes, "version");
    if (!version || std::strcmp(version, "1.6") != 0)
    {
        Log::getInstance().printError("Error: Incorrect I3D version in file '%s'. Version 1.6 required.\n",
                                      loader->mFileName.c_str());
        loader->abort();
        return;
    }
    if (const char* name = findXmlAttribute(attributes, "name"))
        loader->mSceneName = name;
}

void I3DLoad::startScene(I3DLoad* loader, const char*, const char**)
{
    // A second Scene section goes on below the same root instead of orphaning the first.
    if (!loader->mRootNode)
        loader->mRootNode = new TransformGroup(loader->mSceneName.c_str());
    loader->mSceneBuilder.currentParent = loader->mRootNode;
    loader->mSceneBuilder.openNodes.clear();
}

void I3DLoad::endScene(I3DLoad* loader, const char*)
{
    // Trees already cut away go first, so that no skin binds to them.
    loader->deleteRemovedSplitShapes();
    loader->bindPendingSkins();
    loader->mSceneBuilder.currentParent = nullptr;
}

void I3DLoad::startTransformGroup(I3DLoad* loader, const char*, const char** attributes)
{
    std::string name;
    if (!readNodeName(attributes, name))
        return;

    TransformGroup* node = nullptr;
    const char* lodText = findXmlAttribute(attributes, "lodDistance");
    if (lodText && *lodText)
    {
        std::vector<std::string> pieces;
        splitString(lodText, " ", pieces);
        if (pieces.size() >= 2)
        {
            std::vector<float> distances(pieces.size(), 0.0f);
            for (size_t i = 0; i < pieces.size(); ++i)
                parseFloat(pieces[i].c_str(), distances[i]);
            const bool blending = getXmlBoolAttributeOr(attributes, "lodBlending", true);
            node = new LODTransformGroup(name.c_str(), distances.data(), static_cast<uint32_t>(distances.size()), blending);
        }
    }
    if (!node)
        node = new TransformGroup(name.c_str());
    readNodeAttributes(attributes, loader, node, true, true, true);
    loader->attachNode(node);
}

bool I3DLoad::readNodeName(const char** attributes, std::string& name)
{
    const char* value = findXmlAttribute(attributes, "name");
    if (!value)
        return false;
    // Only the line-end references are decoded: every other reference the writer produced was already
    // decoded by the parser, and decoding "&amp;" again would change a name that holds that text.
    name.clear();
    for (const char* p = value; *p;)
    {
        if (std::strncmp(p, "&#xA;", 5) == 0)
        {
            name.push_back('\n');
            p += 5;
        }
        else if (std::strncmp(p, "&#xD;", 5) == 0)
        {
            name.push_back('\r');
            p += 5;
        }
        else
        {
            name.push_back(*p++);
        }
    }
    return true;
}

void I3DLoad::attachNode(TransformGroup* node)
{
    if (!mSceneBuilder.openNodes.empty())
        mSceneBuilder.openNodes.back() = node;
    if (mSceneBuilder.currentParent)
        mSceneBuilder.currentParent->insertChild(node, Node::APPEND);
    mSceneBuilder.currentParent = node;
}

void I3DLoad::endNode(I3DLoad* loader, const char*)
{
    SceneNodeBuilder& builder = loader->mSceneBuilder;
    if (builder.openNodes.empty())
        return;
    ScenegraphNode* node = builder.openNodes.back();
    builder.openNodes.pop_back();
    // An element that made no node never moved the current parent down.
    if (!node)
        return;
    if (node->isOfType(EntityType::MeshSplitShape))
        loader->finishSplitShape(static_cast<MeshSplitShape*>(node));
    Node* parent = node->getParent();
    if (parent && (parent->getTypeMask() & EntityType::ScenegraphNode) != 0)
        builder.currentParent = static_cast<ScenegraphNode*>(parent);
}

I3DLoad::NodePlacement I3DLoad::readNodePlacement(const char** attributes)
{
    using namespace i3d_scene_nodes_detail;
    NodePlacement placement;
    if (const char* text = findXmlAttribute(attributes, "translation"))
        readFloat3(text, placement.translation);
    if (const char* text = findXmlAttribute(attributes, "rotation"))
        readFloat3(text, placement.rotation);
    if (const char* text = findXmlAttribute(attributes, "scale"))
        readFloat3(text, placement.scale);
    placement.visible = readBoolNotFalse(attributes, "visibility", true);
    return placement;
}

void I3DLoad::applyNodePlacement(TransformGroup* node, const NodePlacement& placement)
{
    // Degrees to radians with the single-precision constants the files were written against.
    const float toRadians = 0.0055555557f;
    const float pi = 3.1415927f;
    const Vector3& rotation = placement.rotation;
    node->mTranslation = placement.translation;
    node->mRotation = Vector3(rotation.x * toRadians * pi, rotation.y * toRadians * pi, rotation.z * toRadians * pi);
    node->mScale = placement.scale;
    node->mFlags &= ~ScenegraphNode::FLAG_COMPONENTS_STALE;
    node->updateLocalMatrix();
    if (placement.visible != node->getVisibility())
        node->setVisibility(placement.visible);
}

void I3DLoad::readNodeAttributes(const char** attributes, I3DLoad* loader, TransformGroup* node, bool allowRigidBody,
                                 bool registerNodeId, bool allowJoint)
{
    using namespace i3d_scene_nodes_detail;

    node->setLockedGroup(readBoolNotFalse(attributes, "lockedgroup", false));
    NodePlacement placement = readNodePlacement(attributes);
    Vector3& scale = placement.scale;

    if (scale.x == 0.0f || scale.y == 0.0f || scale.z == 0.0f)
    {
        if (const char* idText = findXmlAttribute(attributes, "nodeId"))
            Log::getInstance().printError("Error: TransformGroup %s (node id %u) has a zero scale\n", node->getName(),
                                          toUInt(idText));
        else
            Log::getInstance().printError("Error: TransformGroup %s has a zero scale\n", node->getName());
        if (scale.x == 0.0f)
            scale.x = 0.001f;
        if (scale.y == 0.0f)
            scale.y = 0.001f;
        if (scale.z == 0.0f)
            scale.z = 0.001f;
    }

    applyNodePlacement(node, placement);

    if (allowRigidBody)
        readRigidBody(attributes, node);
    if (allowJoint)
        readJoint(attributes, node);

    float distance = 0.0f;
    if (getXmlFloatAttribute(attributes, "clipDistance", distance))
        node->setClipDistance(distance < 0.0f ? 0.0f : distance);
    if (getXmlFloatAttribute(attributes, "minClipDistance", distance))
        node->setMinClipDistance(distance < 0.0f ? 0.0f : distance);
    uint32_t objectMask = 0;
    if (getXmlUIntAttribute(attributes, "objectMask", objectMask))
        node->setObjectMask(objectMask);

    readVisibilityCondition(attributes, node);

    uint32_t nodeId = 0;
    if (registerNodeId && getXmlUIntAttribute(attributes, "nodeId", nodeId))
        loader->registerNode(nodeId, node);
}
