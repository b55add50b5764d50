// The light page's command: type changes with their dependent settings, parsed and clamped values,
// splits, cones, the environment-lit state and exact undo of every edit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AttributeCommandFixture.h"
#include "app/editor/commands/LightSourceCommand.h"
#include "base/3d/scene/LightSource.h"

namespace editor_commands_test
{
namespace
{
using L = LightSourceCommand;

// Every stored value of a light that the page edits, for exact comparisons.
std::vector<float> stateOf(const LightSource& light)
{
    std::vector<float> s = {static_cast<float>(light.getLightType()), static_cast<float>(light.getLightFlags()),
                            light.getColor().x, light.getColor().y, light.getColor().z,
                            light.getScatteringDirection().x, light.getScatteringDirection().y,
                            light.getScatteringDirection().z, light.getScatteringColor().x,
                            light.getScatteringIntensity(), light.getScatteringConeAngle(),
                            light.getCosHalfScatteringConeAngle(), light.getRange(), light.getDropOff(),
                            light.getConeAngle(), light.getCosHalfConeAngle(), light.getDepthMapBias(),
                            light.getDepthMapSlopeScaleBias(), light.getDepthMapSlopeClamp(),
                            static_cast<float>(light.getDepthMapResolution()), light.getShadowFarDistance(),
                            light.getShadowExtrusionDistance(), static_cast<float>(light.getNumShadowMapSplits()),
                            light.hasAutoSplitDistances() ? 1.0f : 0.0f, light.getSplitDistanceParameter(),
                            light.hasFixedSplitBox() ? 1.0f : 0.0f, light.getFixedSplitBoxMin().x,
                            light.getFixedSplitBoxMax().z, light.isSoftShadow() ? 1.0f : 0.0f,
                            light.getSoftShadowLightSize(), light.getSoftShadowLightDistance(),
                            light.getSoftShadowDepthBiasFactor(), light.getSoftShadowMaxPenumbraSize(),
                            static_cast<float>(light.getPcssBlockerSamplesPerDimension()),
                            static_cast<float>(light.getPcssPcfSamplesPerDimension())};
    for (uint32_t i = 0; i < LightSource::MAX_SHADOW_MAP_SPLITS; ++i)
        s.push_back(light.getSplitDistance(i));
    return s;
}
} // namespace

class LightSourceCommandTest : public AttributeCommandTest
{
protected:
    LightSource* light(uint32_t type, uint32_t splits = 1, uint32_t resolution = 512, uint8_t scattering = 0)
    {
        LightSource* node = add(new LightSource("light", type, Vector3(1.0f, 0.5f, 0.25f), 1, 1, 1, 0.001f, 0.5f, 0.1f,
                                                resolution, 50.0f, 90.0f, 1.0f, 200.0f, 100.0f, splits, 0.8f,
                                                scattering, 1.0f, 60.0f));
        select({node});
        return node;
    }
    // True when the edit made an undo entry.
    bool editField(int32_t fieldId, const AttributeValue& value)
    {
        const size_t entries = undoCount();
        edit(L::createPrototype(fieldId, editor.get()), value);
        return undoCount() > entries;
    }
    const ValueCommand* lastCommand() const
    {
        return static_cast<const ValueCommand*>(editor->getUndoCommand(undoCount() - 1));
    }
};

TEST_F(LightSourceCommandTest, TypeTextsAreExact)
{
    struct Case
    {
        const char* text;
        uint32_t type;
    };
    const Case cases[] = {{"spot", LightSource::TYPE_POINT},
                          {"Spot", LightSource::TYPE_SPOT},
                          {"Directional", LightSource::TYPE_DIRECTIONAL},
                          {"directional", LightSource::TYPE_POINT},
                          {"", LightSource::TYPE_POINT}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        LightSource* node = light(LightSource::TYPE_SPOT);
        editField(L::FIELD_TYPE, AttributeValue::makeString(c.text));
        EXPECT_EQ(node->getLightType(), c.type);
    }
}

TEST_F(LightSourceCommandTest, DirectionalToPointDropsSplitsAndBoxAndUndoBringsThemBack)
{
    LightSource* sun = light(LightSource::TYPE_DIRECTIONAL, 4);
    sun->setFixedSplitBox(true, Vector3(-1, -2, -3), Vector3(1, 2, 3));
    const std::vector<float> before = stateOf(*sun);

    ASSERT_TRUE(editField(L::FIELD_TYPE, AttributeValue::makeString("Point")));
    EXPECT_EQ(sun->getLightType(), LightSource::TYPE_POINT);
    EXPECT_EQ(sun->getNumShadowMapSplits(), 1u);
    EXPECT_FALSE(sun->hasFixedSplitBox());
    EXPECT_EQ(sun->getFixedSplitBoxMin(), Vector3(0, 0, 0));
    EXPECT_EQ(sun->getFixedSplitBoxMax(), Vector3(0, 0, 0));
    EXPECT_EQ(lastCommand()->getOldValue().stringValue, "Directional");
    EXPECT_EQ(lastCommand()->executeMask, 14u);

    // A new edit back to directional keeps the single split.
    ASSERT_TRUE(editField(L::FIELD_TYPE, AttributeValue::makeString("Directional")));
    EXPECT_EQ(sun->getNumShadowMapSplits(), 1u);
    EXPECT_EQ(lastCommand()->getOldValue().stringValue, "Point");

    editor->undo();
    editor->undo();
    EXPECT_EQ(stateOf(*sun), before);
    EXPECT_EQ(sun->getNumShadowMapSplits(), 4u);
    EXPECT_TRUE(sun->hasFixedSplitBox());
}

TEST_F(LightSourceCommandTest, SpotTypeLowersTheResolutionAndResetsSoftShadows)
{
    LightSource* lamp = light(LightSource::TYPE_POINT, 1, 2048);
    lamp->setSoftShadowLightSize(3.0f);
    const std::vector<float> before = stateOf(*lamp);
    ASSERT_TRUE(editField(L::FIELD_TYPE, AttributeValue::makeString("Spot")));
    EXPECT_EQ(lamp->getDepthMapResolution(), 1024u);
    EXPECT_FLOAT_EQ(lamp->getSoftShadowLightSize(), 0.01f);
    EXPECT_FLOAT_EQ(lamp->getSoftShadowDepthBiasFactor(), 5.0f);
    editor->undo();
    EXPECT_EQ(stateOf(*lamp), before);
    EXPECT_EQ(lamp->getDepthMapResolution(), 2048u);
}

TEST_F(LightSourceCommandTest, ResolutionTextIsParsedAndClamped)
{
    struct Case
    {
        const char* text;
        uint32_t resolution;
    };
    const Case cases[] = {{"5000", 4096}, {"abc", 0}, {"-3", 0}, {"2048px", 2048}, {"1", 1}, {"4096", 4096}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        LightSource* lamp = light(LightSource::TYPE_POINT, 1, 512);
        ASSERT_TRUE(editField(L::FIELD_DEPTH_MAP_RESOLUTION, AttributeValue::makeString(c.text)));
        EXPECT_EQ(lamp->getDepthMapResolution(), c.resolution);
        EXPECT_EQ(lastCommand()->getOldValue().stringValue, "512");
        editor->undo();
        EXPECT_EQ(lamp->getDepthMapResolution(), 512u);
    }
}

TEST_F(LightSourceCommandTest, SplitCountIsClampedForDirectionalLightsOnly)
{
    struct Case
    {
        uint32_t type;
        int32_t value;
        uint32_t splits;
    };
    const Case cases[] = {{LightSource::TYPE_DIRECTIONAL, 0, 1},
                          {LightSource::TYPE_DIRECTIONAL, 12, 8},
                          {LightSource::TYPE_DIRECTIONAL, 3, 3},
                          {LightSource::TYPE_DIRECTIONAL, -2, 1},
                          {LightSource::TYPE_POINT, 4, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        LightSource* node = light(c.type, 2);
        editField(L::FIELD_NUM_SPLITS, AttributeValue::makeInteger(c.value));
        EXPECT_EQ(node->getNumShadowMapSplits(), c.splits);
    }
}

TEST_F(LightSourceCommandTest, OnlySplitDistancesBetweenCascadesAreWritten)
{
    LightSource* sun = light(LightSource::TYPE_DIRECTIONAL, 3);
    ASSERT_TRUE(editField(L::FIELD_AUTO_SPLIT_DISTANCES, AttributeValue::makeBool(false)));
    const float third = sun->getSplitDistance(2);
    ASSERT_TRUE(editField(L::FIELD_SPLIT_DISTANCE_1 + 1, AttributeValue::makeFloat(42.0f)));
    EXPECT_EQ(sun->getSplitDistance(1), 42.0f);
    // "#3" with three splits: the previous value is read and nothing is written.
    EXPECT_FALSE(editField(L::FIELD_SPLIT_DISTANCE_1 + 2, AttributeValue::makeFloat(third)));
    editField(L::FIELD_SPLIT_DISTANCE_1 + 2, AttributeValue::makeFloat(77.0f));
    EXPECT_EQ(sun->getSplitDistance(2), third);
    EXPECT_EQ(lastCommand()->getOldValue().floatValue, third);
}

TEST_F(LightSourceCommandTest, ConeAnglesAreLimited)
{
    LightSource* lamp = light(LightSource::TYPE_SPOT);
    ASSERT_TRUE(editField(L::FIELD_CONE_ANGLE, AttributeValue::makeFloat(200.0f)));
    EXPECT_EQ(lamp->getConeAngle(), 179.0f);

    // The scattering cone follows a narrower light cone.
    ASSERT_TRUE(editField(L::FIELD_CONE_ANGLE, AttributeValue::makeFloat(45.0f)));
    EXPECT_EQ(lamp->getScatteringConeAngle(), 45.0f);
    ASSERT_TRUE(editField(L::FIELD_SCATTERING_CONE_ANGLE, AttributeValue::makeFloat(60.0f)));
    EXPECT_EQ(lamp->getScatteringConeAngle(), 45.0f);

    editor->undo();
    editor->undo();
    EXPECT_EQ(lamp->getScatteringConeAngle(), 60.0f);
    EXPECT_EQ(lamp->getConeAngle(), 179.0f);
    editor->undo();
    EXPECT_EQ(lamp->getConeAngle(), 90.0f);
}

TEST_F(LightSourceCommandTest, ScatteringDirectionIsRenormalised)
{
    LightSource* lamp = light(LightSource::TYPE_SPOT);
    lamp->setScatteringDirection(Vector3(0, 0, 0));
    ASSERT_TRUE(editField(L::FIELD_SCATTERING_DIRECTION_X, AttributeValue::makeFloat(2.0f)));
    EXPECT_EQ(lamp->getScatteringDirection(), Vector3(1, 0, 0));
    EXPECT_EQ(lastCommand()->getOldValue().floatValue, 0.0f);
    lamp->setScatteringDirection(Vector3(0.6f, 0.8f, 0.0f));
    ASSERT_TRUE(editField(L::FIELD_SCATTERING_DIRECTION_Z, AttributeValue::makeFloat(0.0005f)));
    editor->undo();
    // The undo restores the whole vector, not the renormalised one.
    EXPECT_EQ(lamp->getScatteringDirection(), Vector3(0.6f, 0.8f, 0.0f));
}

TEST_F(LightSourceCommandTest, ScatteringOffOnADirectionalLightShowsTheBackgroundColourAgain)
{
    struct Case
    {
        uint32_t type;
        bool restoresBackground;
    };
    const Case cases[] = {{LightSource::TYPE_DIRECTIONAL, true}, {LightSource::TYPE_POINT, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        LightSource* node = light(c.type, 1, 512, 0);
        ASSERT_TRUE(editField(L::FIELD_SCATTERING, AttributeValue::makeBool(true)));
        EXPECT_EQ(editor->isEnvironmentLit(), c.restoresBackground);
        EXPECT_EQ(node->getScatteringColor(), node->getColor());
        panels.clearColor.clear();

        ASSERT_TRUE(editField(L::FIELD_SCATTERING, AttributeValue::makeBool(false)));
        EXPECT_FALSE(editor->isEnvironmentLit());
        if (c.restoresBackground)
        {
            const float* background = editor->getBackgroundColor(editor->getBackgroundColorIndex());
            EXPECT_EQ(panels.clearColor, (std::vector<float>{background[0], background[1], background[2], 1.0f}));
        }
        else
        {
            EXPECT_TRUE(panels.clearColor.empty());
        }
        // Undo of the switch-off lights the environment again; undo of the switch-on clears it.
        editor->undo();
        EXPECT_EQ(editor->isEnvironmentLit(), c.restoresBackground);
        editor->undo();
        EXPECT_FALSE(editor->isEnvironmentLit());
    }
}

TEST_F(LightSourceCommandTest, EveryEditIsUndoneExactly)
{
    struct Case
    {
        int32_t field;
        AttributeValue value;
    };
    const Case cases[] = {
        {L::FIELD_TYPE, AttributeValue::makeString("Spot")},
        {L::FIELD_TYPE, AttributeValue::makeString("Point")},
        {L::FIELD_TYPE, AttributeValue::makeString("Directional")},
        {L::FIELD_DYNAMIC, AttributeValue::makeBool(false)},
        {L::FIELD_SPECULAR, AttributeValue::makeBool(false)},
        {L::FIELD_SCATTERING, AttributeValue::makeBool(true)},
        {L::FIELD_SCATTERING_DIRECTION_Y, AttributeValue::makeFloat(3.0f)},
        {L::FIELD_SCATTERING_INTENSITY, AttributeValue::makeFloat(4.0f)},
        {L::FIELD_RANGE, AttributeValue::makeFloat(12.0f)},
        {L::FIELD_GREEN, AttributeValue::makeFloat(0.75f)},
        {L::FIELD_CONE_ANGLE, AttributeValue::makeFloat(30.0f)},
        {L::FIELD_DROP_OFF, AttributeValue::makeFloat(9.0f)},
        {L::FIELD_CAST_SHADOW_MAP, AttributeValue::makeBool(false)},
        {L::FIELD_DEPTH_MAP_SLOPE_CLAMP, AttributeValue::makeFloat(0.3f)},
        {L::FIELD_SHADOW_FAR_DISTANCE, AttributeValue::makeFloat(800.0f)},
        {L::FIELD_SHADOW_EXTRUSION_DISTANCE, AttributeValue::makeFloat(7.0f)},
        {L::FIELD_NUM_SPLITS, AttributeValue::makeInteger(2)},
        {L::FIELD_AUTO_SPLIT_DISTANCES, AttributeValue::makeBool(false)},
        {L::FIELD_AUTO_SPLIT_PARAMETER, AttributeValue::makeFloat(0.2f)},
        {L::FIELD_HAS_FIXED_BOX, AttributeValue::makeBool(true)},
        {L::FIELD_FIXED_BOX_MIN_X + 4, AttributeValue::makeFloat(9.0f)},
        {L::FIELD_SOFT_SHADOWS, AttributeValue::makeBool(false)},
        {L::FIELD_SOFT_SHADOW_LIGHT_SIZE, AttributeValue::makeFloat(0.0f)},
        {L::FIELD_SOFT_SHADOW_LIGHT_DISTANCE, AttributeValue::makeFloat(3.0f)},
        {L::FIELD_PCSS_BLOCKER_SAMPLES, AttributeValue::makeInteger(8)},
        {L::FIELD_PCSS_PCF_SAMPLES, AttributeValue::makeInteger(4)},
        {L::FIELD_PCSS_DEPTH_BIAS_FACTOR, AttributeValue::makeFloat(2.0f)},
        {L::FIELD_PCSS_MAX_PENUMBRA_SIZE, AttributeValue::makeFloat(0.9f)},
    };
    for (uint32_t type : {LightSource::TYPE_DIRECTIONAL, LightSource::TYPE_SPOT})
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(L::getFieldKey(c.field)) + " on type " + std::to_string(type));
            LightSource* node = light(type, 4, 2048, 0);
            const std::vector<float> before = stateOf(*node);
            const bool lit = editor->isEnvironmentLit();
            if (!editField(c.field, c.value))
            {
                // An edit that changes nothing leaves the light as it was and makes no entry.
                EXPECT_EQ(stateOf(*node), before);
                continue;
            }
            EXPECT_STREQ(lastCommand()->name, L::getFieldKey(c.field));
            EXPECT_EQ(lastCommand()->getMemorySize(),
                      sizeof(ValueCommand) + lastCommand()->getNewValue().stringValue.size() +
                          lastCommand()->getOldValue().stringValue.size());
            const std::vector<float> after = stateOf(*node);
            // Only directional lights take a split count; the entry is still made.
            if (c.field != L::FIELD_NUM_SPLITS || type == LightSource::TYPE_DIRECTIONAL)
            {
                EXPECT_NE(after, before);
            }
            editor->undo();
            EXPECT_EQ(stateOf(*node), before);
            EXPECT_EQ(editor->isEnvironmentLit(), lit);
            editor->redo();
            EXPECT_EQ(stateOf(*node), after);
        }
    }
}

TEST_F(LightSourceCommandTest, OnlyLightsGetCommandsAndTheUnusedFieldHasNoControl)
{
    EXPECT_EQ(L::createPrototype(L::FIELD_SHADOW_MAP_PERSPECTIVE, editor.get()), nullptr);
    EXPECT_EQ(L::createPrototype(50, editor.get()), nullptr);
    EXPECT_STREQ(L::getFieldKey(L::FIELD_SOFT_SHADOWS), "Light Unknown");
    EXPECT_STREQ(L::getFieldKey(77), "Light Unknown");
    TransformGroup* group = add(new TransformGroup("group"));
    select({group});
    EXPECT_FALSE(editField(L::FIELD_RANGE, AttributeValue::makeFloat(3.0f)));
    EXPECT_EQ(undoCount(), 0u);
    // Lights edit one node at a time.
    LightSource* a = light(LightSource::TYPE_POINT);
    LightSource* b = light(LightSource::TYPE_POINT);
    select({a, b});
    EXPECT_FALSE(editField(L::FIELD_RANGE, AttributeValue::makeFloat(3.0f)));
    EXPECT_EQ(a->getRange(), 50.0f);
}
} // namespace editor_commands_test
