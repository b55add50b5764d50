#include "app/editor/commands/LightSourceCommand.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/editor/commands/CommandFields.h"
#include "app/editor/core/QsEditor.h"
#include "base/3d/scene/LightSource.h"
#include "base/misc/Entity.h"
#include "base/misc/TextTranslator.h"

namespace light_command_detail
{
using command_fields::FieldInfo;

constexpr uint32_t VIEW = command_fields::VIEW;
constexpr uint32_t VIEW_ATTRIBUTES = command_fields::VIEW_ATTRIBUTES;
constexpr uint32_t TREE_VIEW_ATTRIBUTES = command_fields::TREE_VIEW_ATTRIBUTES;
constexpr uint32_t TREE_VIEW = EditorUpdateFlags::UPDATE_SCENE_TREE | EditorUpdateFlags::UPDATE_VIEWPORT;

constexpr int32_t F = AttributeValue::TYPE_FLOAT;
constexpr int32_t B = AttributeValue::TYPE_BOOL;
constexpr int32_t I = AttributeValue::TYPE_INTEGER;
constexpr int32_t S = AttributeValue::TYPE_STRING;

constexpr FieldInfo FIELDS[LightSourceCommand::FIELD_COUNT] = {
    {"Light Type", S, TREE_VIEW_ATTRIBUTES, TREE_VIEW_ATTRIBUTES},
    {"Light Dynamic", B, VIEW, VIEW_ATTRIBUTES},
    {"Light Diffuse", B, VIEW, VIEW_ATTRIBUTES},
    {"Light Specular", B, VIEW_ATTRIBUTES, VIEW_ATTRIBUTES},
    {"Light Scattering", B, VIEW_ATTRIBUTES, VIEW_ATTRIBUTES},
    {"Light Scattering X Direction", F, VIEW_ATTRIBUTES, VIEW_ATTRIBUTES},
    {"Light Scattering Y Direction", F, VIEW_ATTRIBUTES, VIEW_ATTRIBUTES},
    {"Light Scattering Z Direction", F, VIEW_ATTRIBUTES, VIEW_ATTRIBUTES},
    {"Light Scattering Intensity", F, VIEW, VIEW_ATTRIBUTES},
    {"Light Scattering Cone Angle", F, VIEW, VIEW_ATTRIBUTES},
    {"Light Range", F, VIEW, VIEW_ATTRIBUTES},
    {"Light Red Color", F, TREE_VIEW, TREE_VIEW_ATTRIBUTES},
    {"Light Green Color", F, TREE_VIEW, TREE_VIEW_ATTRIBUTES},
    {"Light Blue Color", F, TREE_VIEW, TREE_VIEW_ATTRIBUTES},
    {"Light Cone Angle", F, VIEW, VIEW_ATTRIBUTES},
    {"Light Drop Off", F, VIEW, VIEW_ATTRIBUTES},
    {"Light IES Profile", S, VIEW, VIEW_ATTRIBUTES},
    {"Light Cast Shadowmap", B, TREE_VIEW_ATTRIBUTES, TREE_VIEW_ATTRIBUTES},
    {"Light Depth Map Bias", F, VIEW, VIEW_ATTRIBUTES},
    {"Light Depth Map Slope Scale Bias", F, VIEW, VIEW_ATTRIBUTES},
    {"Light Depth Map Slope Clamp", F, VIEW, VIEW_ATTRIBUTES},
    {"Light Depth Map Resolution", S, VIEW, VIEW_ATTRIBUTES},
    {"Light Shadow Map Perspective", B, 0, 0},
    {"Light Shadow Far Distance", F, VIEW_ATTRIBUTES, VIEW_ATTRIBUTES},
    {"Light Shadow Extrusion Distance", F, VIEW, VIEW_ATTRIBUTES},
    {"Light Shadow Map Num Splits", I, VIEW_ATTRIBUTES, VIEW_ATTRIBUTES},
    {"Light Shadow Map Auto Split Distances", B, VIEW_ATTRIBUTES, VIEW_ATTRIBUTES},
    {"Light Shadow Map Auto Split Distance Parameter", F, VIEW_ATTRIBUTES, VIEW_ATTRIBUTES},
    {"Light Shadow Map Split Distance #1", F, VIEW, VIEW_ATTRIBUTES},
    {"Light Shadow Map Split Distance #2", F, VIEW, VIEW_ATTRIBUTES},
    {"Light Shadow Map Split Distance #3", F, VIEW, VIEW_ATTRIBUTES},
    {"Light Shadow Map Split Distance #4", F, VIEW, VIEW_ATTRIBUTES},
    {"Light Shadow Map Split Distance #5", F, VIEW, VIEW_ATTRIBUTES},
    {"Light Shadow Map Split Distance #6", F, VIEW, VIEW_ATTRIBUTES},
    {"Light Shadow Map Split Distance #7", F, VIEW, VIEW_ATTRIBUTES},
    {"Light Shadow Map Split Distance #8", F, VIEW, VIEW_ATTRIBUTES},
    {"Light Shadow Map Has Fixed Bbox", B, VIEW_ATTRIBUTES, VIEW_ATTRIBUTES},
    {"Light Shadow Map Fixed Bbox Min X", F, VIEW, VIEW_ATTRIBUTES},
    {"Light Shadow Map Fixed Bbox Min Y", F, VIEW, VIEW_ATTRIBUTES},
    {"Light Shadow Map Fixed Bbox Min Z", F, VIEW, VIEW_ATTRIBUTES},
    {"Light Shadow Map Fixed Bbox Max X", F, VIEW, VIEW_ATTRIBUTES},
    {"Light Shadow Map Fixed Bbox Max Y", F, VIEW, VIEW_ATTRIBUTES},
    {"Light Shadow Map Fixed Bbox Max Z", F, VIEW, VIEW_ATTRIBUTES},
    // The soft-shadow switch has no text of its own.
    {"Light Unknown", B, VIEW, VIEW_ATTRIBUTES},
    {"Soft Shadows Area Light Size", F, VIEW, VIEW_ATTRIBUTES},
    {"Soft Shadows Light Distance", F, VIEW, VIEW_ATTRIBUTES},
    {"PCSS Blocker Samples Per Dimension", I, VIEW, VIEW_ATTRIBUTES},
    {"PCSS PCF Samples Per Dimension", I, VIEW, VIEW_ATTRIBUTES},
    {"PCSS Depth Bias Factor", F, VIEW, VIEW_ATTRIBUTES},
    {"PCSS Max Penumbra Size", F, VIEW, VIEW_ATTRIBUTES},
};

bool isKnownField(int32_t fieldId)
{
    return fieldId >= 0 && fieldId < LightSourceCommand::FIELD_COUNT;
}

// The resolution text as a decimal number (leading digits, none giving 0), kept to 0 to 4096.
uint32_t parseResolution(const std::string& text)
{
    const long long number = std::strtoll(text.c_str(), nullptr, 10);
    if (number < 1)
        return 0;
    return number > 4096 ? 4096u : static_cast<uint32_t>(number);
}

void setFixedBoxCoordinate(LightSource& light, uint32_t coordinate, float value)
{
    Vector3 minimum = light.getFixedSplitBoxMin();
    Vector3 maximum = light.getFixedSplitBoxMax();
    if (coordinate < 3)
        minimum[coordinate] = value;
    else
        maximum[coordinate - 3] = value;
    light.setFixedSplitBox(true, minimum, maximum);
}
} // namespace light_command_detail

struct LightSourceCommand::LightState
{
    uint32_t type = 0;
    uint32_t flags = 0;
    Vector3 color;
    Vector3 scatteringDirection;
    Vector3 scatteringColor;
    float scatteringIntensity = 0.0f;
    float scatteringConeAngle = 0.0f;
    float range = 0.0f;
    float dropOff = 0.0f;
    float coneAngle = 0.0f;
    std::string iesProfile;
    float depthMapBias = 0.0f;
    float depthMapSlopeScaleBias = 0.0f;
    float depthMapSlopeClamp = 0.0f;
    uint32_t depthMapResolution = 0;
    float shadowFarDistance = 0.0f;
    float shadowExtrusionDistance = 0.0f;
    uint32_t numSplits = 1;
    bool autoSplits = true;
    float splitParameter = 0.0f;
    float splits[LightSource::MAX_SHADOW_MAP_SPLITS] = {};
    bool hasFixedBox = false;
    Vector3 fixedBoxMin;
    Vector3 fixedBoxMax;
    bool softShadow = true;
    float softShadowLightSize = 0.0f;
    float softShadowLightDistance = 0.0f;
    float softShadowDepthBiasFactor = 0.0f;
    float softShadowMaxPenumbraSize = 0.0f;
    uint32_t blockerSamples = 0;
    uint32_t pcfSamples = 0;
    bool environmentLit = false;
};

LightSourceCommand::LightSourceCommand(int32_t fieldId, LightSource* light, QsEditor* editor,
                                       const AttributeValue& value, uint32_t executeMask, uint32_t undoRedoMask)
    : ValueCommand(TextTranslator::getInstance().translate(getFieldKey(fieldId)), executeMask, undoRedoMask),
      fieldId(fieldId), light(light), editor(editor)
{
    newValue = value;
}

LightSourceCommand::~LightSourceCommand() = default;

const char* LightSourceCommand::getFieldKey(int32_t fieldId)
{
    return light_command_detail::isKnownField(fieldId) ? light_command_detail::FIELDS[fieldId].key : "Light Unknown";
}

std::unique_ptr<LightSourceCommand> LightSourceCommand::createPrototype(int32_t fieldId, QsEditor* editor)
{
    if (!light_command_detail::isKnownField(fieldId) || fieldId == FIELD_SHADOW_MAP_PERSPECTIVE)
        return nullptr;
    const light_command_detail::FieldInfo& field = light_command_detail::FIELDS[fieldId];
    const bool needsEditor = fieldId == FIELD_TYPE || fieldId == FIELD_SCATTERING;
    return std::make_unique<LightSourceCommand>(fieldId, nullptr, needsEditor ? editor : nullptr,
                                                AttributeValue::ofType(field.valueType), field.executeMask,
                                                field.undoRedoMask);
}

std::unique_ptr<ValueCommand> LightSourceCommand::createForNode(const AttributeValue& value,
                                                                ScenegraphNode* node) const
{
    if (node == nullptr || !node->isOfType(EntityType::LightSource))
        return nullptr;
    return std::make_unique<LightSourceCommand>(fieldId, static_cast<LightSource*>(node), editor, value, executeMask,
                                                undoRedoMask);
}

void LightSourceCommand::applyValue(AttributeValue& previous, const AttributeValue& value, bool isUndo)
{
    if (light == nullptr || !light_command_detail::isKnownField(fieldId))
        return;
    if (isUndo)
    {
        if (before)
            restoreState(*before);
        return;
    }
    if (!before)
    {
        auto state = std::make_unique<LightState>();
        state->type = light->getLightType();
        state->flags = light->getLightFlags();
        state->color = light->getColor();
        state->scatteringDirection = light->getScatteringDirection();
        state->scatteringColor = light->getScatteringColor();
        state->scatteringIntensity = light->getScatteringIntensity();
        state->scatteringConeAngle = light->getScatteringConeAngle();
        state->range = light->getRange();
        state->dropOff = light->getDropOff();
        state->coneAngle = light->getConeAngle();
        state->iesProfile = light->getIESProfileFile();
        state->depthMapBias = light->getDepthMapBias();
        state->depthMapSlopeScaleBias = light->getDepthMapSlopeScaleBias();
        state->depthMapSlopeClamp = light->getDepthMapSlopeClamp();
        state->depthMapResolution = light->getDepthMapResolution();
        state->shadowFarDistance = light->getShadowFarDistance();
        state->shadowExtrusionDistance = light->getShadowExtrusionDistance();
        state->numSplits = light->getNumShadowMapSplits();
        state->autoSplits = light->hasAutoSplitDistances();
        state->splitParameter = light->getSplitDistanceParameter();
        for (uint32_t i = 0; i < LightSource::MAX_SHADOW_MAP_SPLITS; ++i)
            state->splits[i] = light->getSplitDistance(i);
        state->hasFixedBox = light->hasFixedSplitBox();
        state->fixedBoxMin = light->getFixedSplitBoxMin();
        state->fixedBoxMax = light->getFixedSplitBoxMax();
        state->softShadow = light->isSoftShadow();
        state->softShadowLightSize = light->getSoftShadowLightSize();
        state->softShadowLightDistance = light->getSoftShadowLightDistance();
        state->softShadowDepthBiasFactor = light->getSoftShadowDepthBiasFactor();
        state->softShadowMaxPenumbraSize = light->getSoftShadowMaxPenumbraSize();
        state->blockerSamples = light->getPcssBlockerSamplesPerDimension();
        state->pcfSamples = light->getPcssPcfSamplesPerDimension();
        state->environmentLit = editor != nullptr && editor->isEnvironmentLit();
        before = std::move(state);
    }
    applyField(previous, value);
}

void LightSourceCommand::restoreState(const LightState& state)
{
    LightSource& target = *light;
    target.setLightType(state.type);
    target.setLightFlags(state.flags);
    target.setColor(state.color);
    target.setScatteringDirection(state.scatteringDirection);
    target.setScatteringColor(state.scatteringColor);
    target.setScatteringIntensity(state.scatteringIntensity);
    target.setConeAngle(state.coneAngle);
    target.setDropOff(state.dropOff);
    target.setRange(state.range);
    target.setScatteringConeAngle(state.scatteringConeAngle);
    target.setIESProfile(state.iesProfile.c_str());
    target.setDepthMapSettings(state.depthMapBias, state.depthMapSlopeScaleBias, state.depthMapSlopeClamp,
                               state.depthMapResolution);
    target.setShadowExtrusionDistance(state.shadowExtrusionDistance);
    // With automatic splits off nothing is recomputed while the split values go back.
    target.setAutoSplitDistances(false);
    target.setShadowFarDistance(state.shadowFarDistance);
    target.setSplitDistanceParameter(state.splitParameter);
    target.setNumShadowMapSplits(state.numSplits);
    target.restoreSplitDistances(state.autoSplits, state.splits);
    target.setFixedSplitBox(state.hasFixedBox, state.fixedBoxMin, state.fixedBoxMax);
    target.setSoftShadow(state.softShadow);
    target.setSoftShadowLightSize(state.softShadowLightSize);
    target.setSoftShadowLightDistance(state.softShadowLightDistance);
    target.setSoftShadowDepthBiasFactor(state.softShadowDepthBiasFactor);
    target.setSoftShadowMaxPenumbraSize(state.softShadowMaxPenumbraSize);
    target.setPcssBlockerSamplesPerDimension(state.blockerSamples);
    target.setPcssPcfSamplesPerDimension(state.pcfSamples);
    if (editor != nullptr && editor->isEnvironmentLit() != state.environmentLit)
    {
        if (state.environmentLit)
            editor->setEnvironmentLit(true);
        else
            clearEnvironmentLit();
    }
}

void LightSourceCommand::clearEnvironmentLit()
{
    if (editor == nullptr)
        return;
    editor->setEnvironmentLit(false);
    editor->applyViewportBackgroundColor();
}

void LightSourceCommand::applyFlag(AttributeValue& previous, uint32_t bit, bool on)
{
    const uint32_t flags = light->getLightFlags();
    const bool wasOn = (flags & bit) != 0;
    previous.boolValue = wasOn;
    // The side effects belong to a real switch: an edit that changes nothing is not recorded, so it
    // must not reset the scattering direction either.
    if (on == wasOn)
        return;
    const bool directional = light->getLightType() == LightSource::TYPE_DIRECTIONAL;
    if (on)
    {
        if (bit == LightSource::LIGHT_SCATTERING)
        {
            light->setScatteringDirection(Vector3(0.0f, 0.0f, 0.0f));
            light->setScatteringColor(light->getColor());
            if (directional && editor != nullptr)
                editor->setEnvironmentLit(true);
        }
        light->setLightFlags(flags | bit);
        return;
    }
    light->setLightFlags(flags & ~bit);
    if (bit == LightSource::LIGHT_SCATTERING && directional)
        clearEnvironmentLit();
}

void LightSourceCommand::applyType(AttributeValue& previous, const std::string& text)
{
    const uint32_t newType = text == "Spot"          ? LightSource::TYPE_SPOT
                             : text == "Directional" ? LightSource::TYPE_DIRECTIONAL
                                                     : LightSource::TYPE_POINT;
    const uint32_t oldType = light->getLightType();
    previous.stringValue = oldType == LightSource::TYPE_DIRECTIONAL ? "Directional"
                           : oldType == LightSource::TYPE_SPOT      ? "Spot"
                                                                    : "Point";
    // The same type again changes nothing: resetting the soft shadows and the resolution here would
    // be a change that makes no undo entry.
    if (newType == oldType)
    {
        previous.stringValue = text;
        return;
    }
    const bool hadScattering = (light->getLightFlags() & LightSource::LIGHT_SCATTERING) != 0;
    if (oldType == LightSource::TYPE_DIRECTIONAL && newType != LightSource::TYPE_DIRECTIONAL)
    {
        // Cascades and the fixed box belong to directional lights only.
        light->setNumShadowMapSplits(1);
        light->setFixedSplitBox(false, Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 0.0f));
    }
    light->setLightType(newType);
    light->resetSoftShadowParameters();
    if (newType == LightSource::TYPE_SPOT && light->getDepthMapResolution() > 1024)
        light->setDepthMapSettings(light->getDepthMapBias(), light->getDepthMapSlopeScaleBias(),
                                   light->getDepthMapSlopeClamp(), 1024);
    light->updateConeParameters();
    if (oldType == LightSource::TYPE_DIRECTIONAL && hadScattering)
        clearEnvironmentLit();
    // Only one directional light lights the environment.
    if (editor != nullptr && editor->isEnvironmentLit() && newType == LightSource::TYPE_DIRECTIONAL)
        light->setLightFlags(light->getLightFlags() & ~LightSource::LIGHT_SCATTERING);
}

void LightSourceCommand::applyField(AttributeValue& previous, const AttributeValue& value)
{
    LightSource& target = *light;
    const float number = value.floatValue;
    const int32_t integer = static_cast<int32_t>(value.intValue);
    switch (fieldId)
    {
    case FIELD_TYPE:
        applyType(previous, value.stringValue);
        break;
    case FIELD_DYNAMIC:
        applyFlag(previous, LightSource::LIGHT_DYNAMIC, value.boolValue);
        break;
    case FIELD_DIFFUSE:
        applyFlag(previous, LightSource::LIGHT_EMIT_DIFFUSE, value.boolValue);
        break;
    case FIELD_SPECULAR:
        applyFlag(previous, LightSource::LIGHT_EMIT_SPECULAR, value.boolValue);
        break;
    case FIELD_SCATTERING:
        applyFlag(previous, LightSource::LIGHT_SCATTERING, value.boolValue);
        break;
    case FIELD_CAST_SHADOW_MAP:
        applyFlag(previous, LightSource::LIGHT_CAST_SHADOW_MAP, value.boolValue);
        break;
    case FIELD_SCATTERING_DIRECTION_X:
    case FIELD_SCATTERING_DIRECTION_Y:
    case FIELD_SCATTERING_DIRECTION_Z:
    {
        const int component = fieldId - FIELD_SCATTERING_DIRECTION_X;
        Vector3 direction = target.getScatteringDirection();
        previous.floatValue = direction[component];
        direction[component] = number;
        const float squared = direction.x * direction.x + direction.y * direction.y + direction.z * direction.z;
        // A very short vector stays as it is rather than blowing up.
        if (squared > 0.000001f)
        {
            const float length = std::sqrt(squared);
            direction = Vector3(direction.x / length, direction.y / length, direction.z / length);
        }
        target.setScatteringDirection(direction);
        break;
    }
    case FIELD_SCATTERING_INTENSITY:
        previous.floatValue = target.getScatteringIntensity();
        target.setScatteringIntensity(number);
        break;
    case FIELD_SCATTERING_CONE_ANGLE:
        previous.floatValue = target.getScatteringConeAngle();
        target.setScatteringConeAngle(number);
        break;
    case FIELD_RANGE:
        previous.floatValue = target.getRange();
        target.setRange(number);
        break;
    case FIELD_RED:
    case FIELD_GREEN:
    case FIELD_BLUE:
    {
        Vector3 color = target.getColor();
        previous.floatValue = color[fieldId - FIELD_RED];
        color[fieldId - FIELD_RED] = number;
        target.setColor(color);
        break;
    }
    case FIELD_CONE_ANGLE:
        previous.floatValue = target.getConeAngle();
        target.setConeAngle(std::isnan(number) ? LightSource::MAX_CONE_ANGLE
                                               : std::min(number, LightSource::MAX_CONE_ANGLE));
        // The scattering cone never reaches past the light's cone.
        target.setScatteringConeAngle(target.getScatteringConeAngle());
        break;
    case FIELD_DROP_OFF:
        previous.floatValue = target.getDropOff();
        target.setDropOff(number);
        break;
    case FIELD_IES_PROFILE:
        previous.stringValue = target.getIESProfileFile();
        target.setIESProfile(value.stringValue.c_str());
        break;
    case FIELD_DEPTH_MAP_BIAS:
        previous.floatValue = target.getDepthMapBias();
        target.setDepthMapSettings(number, target.getDepthMapSlopeScaleBias(), target.getDepthMapSlopeClamp(),
                                   target.getDepthMapResolution());
        break;
    case FIELD_DEPTH_MAP_SLOPE_SCALE_BIAS:
        previous.floatValue = target.getDepthMapSlopeScaleBias();
        target.setDepthMapSettings(target.getDepthMapBias(), number, target.getDepthMapSlopeClamp(),
                                   target.getDepthMapResolution());
        break;
    case FIELD_DEPTH_MAP_SLOPE_CLAMP:
        previous.floatValue = target.getDepthMapSlopeClamp();
        target.setDepthMapSettings(target.getDepthMapBias(), target.getDepthMapSlopeScaleBias(), number,
                                   target.getDepthMapResolution());
        break;
    case FIELD_DEPTH_MAP_RESOLUTION:
        previous.stringValue = std::to_string(target.getDepthMapResolution());
        target.setDepthMapSettings(target.getDepthMapBias(), target.getDepthMapSlopeScaleBias(),
                                   target.getDepthMapSlopeClamp(),
                                   light_command_detail::parseResolution(value.stringValue));
        break;
    case FIELD_SHADOW_MAP_PERSPECTIVE:
        break;
    case FIELD_SHADOW_FAR_DISTANCE:
        previous.floatValue = target.getShadowFarDistance();
        target.setShadowFarDistance(number);
        break;
    case FIELD_SHADOW_EXTRUSION_DISTANCE:
        previous.floatValue = target.getShadowExtrusionDistance();
        target.setShadowExtrusionDistance(number);
        break;
    case FIELD_NUM_SPLITS:
        previous.intValue = target.getNumShadowMapSplits();
        if (target.getLightType() == LightSource::TYPE_DIRECTIONAL)
            target.setNumShadowMapSplits(integer < 1 ? 1u : std::min<uint32_t>(integer, LightSource::MAX_SHADOW_MAP_SPLITS));
        break;
    case FIELD_AUTO_SPLIT_DISTANCES:
        previous.boolValue = target.hasAutoSplitDistances();
        target.setAutoSplitDistances(value.boolValue);
        break;
    case FIELD_AUTO_SPLIT_PARAMETER:
        previous.floatValue = target.getSplitDistanceParameter();
        target.setSplitDistanceParameter(number);
        break;
    case FIELD_HAS_FIXED_BOX:
        previous.boolValue = target.hasFixedSplitBox();
        target.setFixedSplitBox(value.boolValue, target.getFixedSplitBoxMin(), target.getFixedSplitBoxMax());
        break;
    case FIELD_SOFT_SHADOWS:
        previous.boolValue = target.isSoftShadow();
        target.setSoftShadow(value.boolValue);
        break;
    case FIELD_SOFT_SHADOW_LIGHT_SIZE:
        previous.floatValue = target.getSoftShadowLightSize();
        target.setSoftShadowLightSize(number);
        target.setSoftShadow(number != 0.0f);
        break;
    case FIELD_SOFT_SHADOW_LIGHT_DISTANCE:
        previous.floatValue = target.getSoftShadowLightDistance();
        target.setSoftShadowLightDistance(number);
        break;
    case FIELD_PCSS_BLOCKER_SAMPLES:
        previous.intValue = target.getPcssBlockerSamplesPerDimension();
        target.setPcssBlockerSamplesPerDimension(value.intValue);
        break;
    case FIELD_PCSS_PCF_SAMPLES:
        previous.intValue = target.getPcssPcfSamplesPerDimension();
        target.setPcssPcfSamplesPerDimension(value.intValue);
        break;
    case FIELD_PCSS_DEPTH_BIAS_FACTOR:
        previous.floatValue = target.getSoftShadowDepthBiasFactor();
        target.setSoftShadowDepthBiasFactor(number);
        break;
    case FIELD_PCSS_MAX_PENUMBRA_SIZE:
        previous.floatValue = target.getSoftShadowMaxPenumbraSize();
        target.setSoftShadowMaxPenumbraSize(number);
        break;
    default:
        if (fieldId >= FIELD_SPLIT_DISTANCE_1 && fieldId < FIELD_SPLIT_DISTANCE_1 + 8)
        {
            const uint32_t index = static_cast<uint32_t>(fieldId - FIELD_SPLIT_DISTANCE_1);
            previous.floatValue = target.getSplitDistance(index);
            // Only the distances between existing cascades can be set by hand.
            if (!target.hasAutoSplitDistances() && index + 1 < target.getNumShadowMapSplits())
                target.setSplitDistance(index, number);
        }
        else if (fieldId >= FIELD_FIXED_BOX_MIN_X && fieldId < FIELD_FIXED_BOX_MIN_X + 6)
        {
            const uint32_t coordinate = static_cast<uint32_t>(fieldId - FIELD_FIXED_BOX_MIN_X);
            previous.floatValue = coordinate < 3 ? target.getFixedSplitBoxMin()[coordinate]
                                                 : target.getFixedSplitBoxMax()[coordinate - 3];
            light_command_detail::setFixedBoxCoordinate(target, coordinate, number);
        }
        break;
    }
}
