// The Scene section of a saved scene: one element per node, nested as the nodes are, with the
// attributes every node element shares. Attributes that hold their default are left out, so the
// loader's defaults give the node back as it was.
#include <cstring>

#include "base/3d/animation/CharacterSet.h"
#include "base/misc/EntityManager.h"
#include "base/3d/scene/Geometry.h"
#include "base/3d/scene/LODTransformGroup.h"
#include "base/3d/animation/particle/ParticleSystem.h"
#include "base/3d/scene/QsShape.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/3d/i3d/I3DSave.h"
#include "base/3d/i3d/I3DSaveReferences.h"
#include "base/3d/i3d/I3DSaveSceneObjects.h"
#include "base/3d/i3d/I3DSaveShapes.h"
#include "base/3d/i3d/I3DSaveTerrain.h"
#include "base/3d/terrain/TerrainTransformGroup.h"
#include "base/3d/i3d/I3DSaveUserAttributes.h"
#include "base/3d/physics/Bt2PhysicsJointObject.h"
#include "base/3d/physics/Bt2PhysicsRBObject.h"

namespace i3d_save_nodes_detail
{
const I3DSave::RestTransform* findRestTransform(const ScenegraphNode* node, const TransformGroup* group,
                                                const I3DSave::SaveTables& tables)
{
    if (!group->getCharacterSet())
        return nullptr;
    auto it = tables.restTransforms.find(node);
    return it == tables.restTransforms.end() ? nullptr : &it->second;
}

void writeRigidBodyAttributes(const Bt2PhysicsRBObject& body, FileOutputStream& out)
{
    const uint32_t flags = body.getFlags();
    if ((flags & PhysicsObject::FLAG_STATIC) != 0)
        I3DSave::writeBoolAttribute(out, "static", true);
    else if ((flags & PhysicsObject::FLAG_DYNAMIC) != 0)
        I3DSave::writeBoolAttribute(out, "dynamic", true);
    else if ((flags & PhysicsObject::FLAG_KINEMATIC) != 0)
        I3DSave::writeBoolAttribute(out, "kinematic", true);
    if ((flags & PhysicsObject::FLAG_COMPOUND) != 0)
        I3DSave::writeBoolAttribute(out, "compound", true);
    else if ((flags & PhysicsObject::FLAG_COMPOUND_CHILD) != 0)
        I3DSave::writeBoolAttribute(out, "compoundChild", true);
    if ((flags & PhysicsObject::FLAG_COLLISION_ENABLED) == 0)
        I3DSave::writeBoolAttribute(out, "collision", false);
    if ((flags & PhysicsObject::FLAG_TRIGGER) != 0)
        I3DSave::writeBoolAttribute(out, "trigger", true);
    if (body.getCollisionFilterGroup() != 0xff)
        I3DSave::writeHexAttribute(out, "collisionFilterGroup", body.getCollisionFilterGroup());
    if (body.getCollisionFilterMask() != 0xff)
        I3DSave::writeHexAttribute(out, "collisionFilterMask", body.getCollisionFilterMask());

    struct FloatSetting
    {
        const char* name;
        float value;
        float defaultValue;
    };
    const FloatSetting settings[] = {
        {"restitution", body.getRestitution(), 0.0f},
        {"staticFriction", body.getStaticFriction(), 0.5f},
        {"dynamicFriction", body.getDynamicFriction(), 0.5f},
        {"linearDamping", body.getLinearDamping(), 0.0f},
        {"angularDamping", body.getAngularDamping(), 0.01f},
        {"rollingFriction", body.getRollingFriction(), -1.0f},
        {"density", body.getDensity(), 1.0f},
    };
    for (const FloatSetting& setting : settings)
    {
        if (setting.value != setting.defaultValue)
            I3DSave::writeFloatAttribute(out, setting.name, setting.value);
    }
    if (body.getSolverIterationCount() != 4)
        I3DSave::writeUIntAttribute(out, "solverIterationCount", body.getSolverIterationCount());
}

void writeJointAttributes(const Bt2PhysicsJointObject& joint, FileOutputStream& out)
{
    const uint32_t flags = joint.getFlags();
    I3DSave::writeBoolAttribute(out, "joint", true);
    if ((flags & Bt2PhysicsJointObject::FLAG_PROJECTION) != 0)
    {
        I3DSave::writeBoolAttribute(out, "projection", true);
        I3DSave::writeFloatAttribute(out, "projDistance", joint.mProjectionDistance);
        I3DSave::writeFloatAttribute(out, "projAngle", joint.mProjectionAngle);
    }
    const uint32_t axisDrives = Bt2PhysicsJointObject::FLAG_X_AXIS_DRIVE | Bt2PhysicsJointObject::FLAG_Y_AXIS_DRIVE |
                                Bt2PhysicsJointObject::FLAG_Z_AXIS_DRIVE;
    if ((flags & Bt2PhysicsJointObject::FLAG_X_AXIS_DRIVE) != 0)
        I3DSave::writeBoolAttribute(out, "xAxisDrive", true);
    if ((flags & Bt2PhysicsJointObject::FLAG_Y_AXIS_DRIVE) != 0)
        I3DSave::writeBoolAttribute(out, "yAxisDrive", true);
    if ((flags & Bt2PhysicsJointObject::FLAG_Z_AXIS_DRIVE) != 0)
        I3DSave::writeBoolAttribute(out, "zAxisDrive", true);
    if ((flags & Bt2PhysicsJointObject::FLAG_POSITION_DRIVE) != 0)
        I3DSave::writeBoolAttribute(out, "drivePos", true);
    if ((flags & axisDrives) != 0)
    {
        I3DSave::writeFloatAttribute(out, "driveForceLimit", joint.mDriveForceLimit);
        I3DSave::writeFloatAttribute(out, "driveSpring", joint.mDriveSpring);
        I3DSave::writeFloatAttribute(out, "driveDamping", joint.mDriveDamping);
    }
    if ((flags & Bt2PhysicsJointObject::FLAG_BREAKABLE) != 0)
        I3DSave::writeBoolAttribute(out, "breakableJoint", true);
    if (joint.mBreakForce != 100000.0f)
        I3DSave::writeFloatAttribute(out, "jointBreakForce", joint.mBreakForce);
    if (joint.mBreakTorque != 100000.0f)
        I3DSave::writeFloatAttribute(out, "jointBreakTorque", joint.mBreakTorque);

    static const char* const kLimitNames[3][4] = {
        {"rotMinX", "rotMaxX", "transMinX", "transMaxX"},
        {"rotMinY", "rotMaxY", "transMinY", "transMaxY"},
        {"rotMinZ", "rotMaxZ", "transMinZ", "transMaxZ"},
    };
    for (int axis = 0; axis < 3; ++axis)
    {
        const Bt2PhysicsJointObject::AxisLimits& limits = joint.mAxes[axis];
        if (limits.rotationLimited)
        {
            I3DSave::writeFloatAttribute(out, kLimitNames[axis][0], limits.rotationMin);
            I3DSave::writeFloatAttribute(out, kLimitNames[axis][1], limits.rotationMax);
        }
        if (limits.translationLimited)
        {
            I3DSave::writeFloatAttribute(out, kLimitNames[axis][2], limits.translationMin);
            I3DSave::writeFloatAttribute(out, kLimitNames[axis][3], limits.translationMax);
        }
    }
}

void writeEndTag(FileOutputStream& out, uint32_t depth, const char* elementName)
{
    I3DSave::writeIndent(out, depth);
    out.writeString("</");
    out.writeString(elementName);
    out.writeString(">\n");
}
} // namespace i3d_save_nodes_detail

namespace I3DSave
{
const char* getNodeElementName(const ScenegraphNode* node)
{
    const uint64_t type = node->getTypeMask();
    if ((type & EntityType::TerrainTransformGroup) != 0)
        return "TerrainTransformGroup";
    if ((type & EntityType::NavigationMeshScenegraphNode) != 0)
        return "NavigationMesh";
    if ((type & EntityType::QsShape) != 0)
    {
        const Geometry* geometry = static_cast<const QsShape*>(node)->getGeometry();
        if (geometry && (geometry->getGeometryFlags() & Geometry::FLAG_HEIGHT_MANIPULATOR) != 0)
            return "PPHeightManipulator";
        if (geometry && geometry->isOfType(EntityType::ParticleSystem))
            return "Dynamic";
        return "Shape";
    }
    if ((type & EntityType::AudioSource) != 0)
        return "AudioSource";
    if ((type & EntityType::LightSource) != 0)
        return "Light";
    if ((type & EntityType::Camera) != 0)
        return "Camera";
    if ((type & EntityType::NoteNode) != 0)
        return "Note";
    if ((type & EntityType::TransformGroup) != 0)
        return "TransformGroup";
    return "Unknown";
}

uint32_t getWrittenLODLevelCount(const LODTransformGroup* group)
{
    uint32_t levels = 1;
    while (levels < LODTransformGroup::NUM_LEVELS && group->getLODDistance(levels) != 0.0f)
        ++levels;
    return levels < group->getNumChildren() ? levels : group->getNumChildren();
}

void writeTransformAttributes(TransformGroup* node, const SaveTables& tables, FileOutputStream& out)
{
    Vector3 translation = node->getTranslation();
    Vector3 rotation = node->getRotation();
    Vector3 scale = node->getScale();
    // A save during playback stores the pose the animation started from.
    if (const RestTransform* rest = i3d_save_nodes_detail::findRestTransform(node, node, tables))
    {
        if ((rest->channels & 1) != 0)
            translation = rest->translation;
        if ((rest->channels & 2) != 0)
            rotation = rest->rotation;
        if ((rest->channels & 4) != 0)
            scale = rest->scale;
    }
    if (translation.x != 0.0f || translation.y != 0.0f || translation.z != 0.0f)
    {
        const float values[3] = {translation.x, translation.y, translation.z};
        writeFloatListAttribute(out, "translation", values, 3);
    }
    if (rotation.x != 0.0f || rotation.y != 0.0f || rotation.z != 0.0f)
    {
        const float toDegrees = 0.31830987f;
        const float values[3] = {rotation.x * 180.0f * toDegrees, rotation.y * 180.0f * toDegrees,
                                 rotation.z * 180.0f * toDegrees};
        writeFloatListAttribute(out, "rotation", values, 3);
    }
    if (scale.x != 1.0f || scale.y != 1.0f || scale.z != 1.0f)
    {
        const float values[3] = {scale.x, scale.y, scale.z};
        writeFloatListAttribute(out, "scale", values, 3);
    }
}

bool writeNodeAttributes(ScenegraphNode* node, const char* elementName, const SaveTables& tables,
                         FileOutputStream& out)
{
    using namespace i3d_save_nodes_detail;
    TransformGroup* group = static_cast<TransformGroup*>(node);
    const uint64_t type = node->getTypeMask();

    writeNameAttribute(out, node->getName());
    if (node->hasFlags(ScenegraphNode::FLAG_LOCKED_GROUP))
        writeBoolAttribute(out, "lockedgroup", true);
    writeTransformAttributes(group, tables, out);

    bool wroteShapeId = false;
    if ((type & EntityType::QsShape) != 0)
    {
        const Geometry* geometry = static_cast<QsShape*>(node)->getGeometry();
        if (geometry && (geometry->getGeometryFlags() & Geometry::FLAG_HEIGHT_MANIPULATOR) == 0)
        {
            auto it = tables.shapes.find(geometry);
            if (it != tables.shapes.end())
            {
                if (std::string(elementName) == "Dynamic")
                {
                    writeUIntAttribute(out, "dynamicId", it->second);
                    // The emitter link only when its node is saved too: a load resolves it by nodeId.
                    const uint32_t emitterNodeId =
                        static_cast<const ParticleSystem*>(geometry)->getEmitterShapeNodeId();
                    Entity* emitterNode =
                        emitterNodeId != 0 ? EntityManager::getInstance().getEntity(emitterNodeId) : nullptr;
                    if (emitterNode && emitterNode->isOfType(EntityType::ScenegraphNode) &&
                        tables.nodes.count(static_cast<const ScenegraphNode*>(emitterNode)) != 0)
                        writeUIntAttribute(out, "emitterShapeNodeId", emitterNodeId);
                }
                else
                {
                    writeUIntAttribute(out, "shapeId", it->second);
                }
                wroteShapeId = true;
            }
        }
    }

    bool visible = group->getVisibility();
    if (const RestTransform* rest = findRestTransform(node, group, tables))
    {
        if ((rest->channels & 8) != 0)
            visible = rest->visible;
    }
    if (!visible)
        writeBoolAttribute(out, "visibility", false);

    if ((type & EntityType::LODTransformGroup) != 0)
    {
        const LODTransformGroup* lod = static_cast<const LODTransformGroup*>(node);
        const uint32_t levels = getWrittenLODLevelCount(lod);
        if (levels > 1)
        {
            float distances[LODTransformGroup::NUM_LEVELS];
            for (uint32_t i = 0; i < levels; ++i)
                distances[i] = lod->getLODDistance(i);
            writeFloatListAttribute(out, "lodDistance", distances, levels);
            if (!lod->isBlendingEnabled())
                writeBoolAttribute(out, "lodBlending", false);
        }
    }

    if ((type & (EntityType::LightSource | EntityType::Camera)) == 0)
    {
        const PhysicsObject* physics = group->getPhysicsObject();
        if (const Bt2PhysicsRBObject* body = dynamic_cast<const Bt2PhysicsRBObject*>(physics))
        {
            if ((body->getFlags() & PhysicsObject::FLAG_RIGID_BODY) != 0)
                writeRigidBodyAttributes(*body, out);
        }
        else if (const Bt2PhysicsJointObject* joint = dynamic_cast<const Bt2PhysicsJointObject*>(physics))
        {
            writeJointAttributes(*joint, out);
        }
    }

    if (group->getClipDistance() != RawTransformGroup::DEFAULT_CLIP_DISTANCE)
        writeFloatAttribute(out, "clipDistance", group->getClipDistance());
    if (group->getMinClipDistance() != 0.0f)
        writeFloatAttribute(out, "minClipDistance", group->getMinClipDistance());
    if (group->getObjectMask() != 0)
        writeHexAttribute(out, "objectMask", group->getObjectMask());
    writeUIntAttribute(out, "nodeId", node->getId());
    return wroteShapeId;
}

void writeNode(ScenegraphNode* node, uint32_t depth, const SaveTables& tables, FileOutputStream& out)
{
    const TextSubject subject(out, "node", node->getName(), node->getId());
    writeIndent(out, depth);
    const bool isTransformGroup = node->isOfType(EntityType::TransformGroup);
    if (isTransformGroup)
    {
        const RawTransformGroup::ReferenceFile* reference = static_cast<TransformGroup*>(node)->getReferenceFile();
        const uint32_t referenceId =
            reference && !reference->fileName.empty() ? findFileId(reference->fileName, tables.files) : 0;
        if (referenceId != 0)
        {
            // The referenced file brings the subtree; a reference whose file has no id is written
            // below as an ordinary node with its subtree.
            writeReferenceNode(static_cast<TransformGroup*>(node), referenceId, tables, out);
            return;
        }
    }

    const char* elementName = getNodeElementName(node);
    out.writeString("<");
    out.writeString(elementName);
    bool wroteShapeId = false;
    if (isTransformGroup)
        wroteShapeId = writeNodeAttributes(node, elementName, tables, out);
    else
        writeNameAttribute(out, node->getName());
    if (wroteShapeId && std::strcmp(elementName, "Shape") == 0)
        writeShapeAttributes(*static_cast<QsShape*>(node), tables.nodes, out);
    writeSceneObjectAttributes(node, tables, out);
    // A terrain writes its attributes, its visibility condition, closes its start tag and writes its
    // own sub-elements; its child nodes are its own data, written as its layer elements.
    if (node->isOfType(EntityType::TerrainTransformGroup))
    {
        writeTerrainElement(static_cast<TerrainTransformGroup*>(node), depth, tables, out);
        i3d_save_nodes_detail::writeEndTag(out, depth, elementName);
        return;
    }
    if (isTransformGroup)
        writeVisibilityCondition(node, out);

    uint32_t childCount = 0;
    for (uint32_t i = 0; i < node->getNumChildren(); ++i)
    {
        Node* child = node->getChildAt(i);
        if (!child || !child->isOfType(EntityType::ScenegraphNode))
            continue;
        if (childCount++ == 0)
            out.writeString(">\n");
        writeNode(static_cast<ScenegraphNode*>(child), depth + 1, tables, out);
    }
    if (childCount == 0)
    {
        out.writeString("/>\n");
        return;
    }
    i3d_save_nodes_detail::writeEndTag(out, depth, elementName);
}
} // namespace I3DSave
