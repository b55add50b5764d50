#include <gtest/gtest.h>

#include <string>

#include "engine/app/ReflectionAndScriptBinding/ScriptConstantTables.h"
#include "support/EngineScriptFixture.h"

namespace script_constant_tables_test
{
using testutil::EngineScriptTest;
}

using namespace script_constant_tables_test;

TEST_F(EngineScriptTest, ConstantTablesHoldTheirValues)
{
    struct Case
    {
        const char* expression;
        const char* expected;
    };
    const Case cases[] = {
        {"ClassIds.NOTE", "59"},
        {"ClassIds.TRANSFORM_GROUP", "5"},
        {"ClassIds.SHAPE", "12"},
        {"RigidBodyType.KINEMATIC", "3"},
        {"UserAttributeType.NODE_ID", "5"},
        {"TextureFormat.R32G32_FLOAT", "25"},
        {"Reverb.QS_TUNNEL", "15"},
        {"Savegame.ERROR_QUOTA_EXCEEDED", "14"},
        {"PostProcessAntiAliasing.NUM", "6"},
        {"PlatformId.WIN", "1"},
        // The values that look irregular are meant so.
        {"LensFlareQuality.MEDIUM", "1"},
        {"LensFlareQuality.HIGH", "2"},
        {"DLSSQuality.OFF", "5"},
        {"XeSSQuality.OFF", "5"},
        {"XeSSQuality.ULTRA_QUALITY_PLUS", "0"},
        {"AtmosphereQuality.VERIY_HIGH", "4"},
        {"AtmosphereQuality.VERY_HIGH", "nil"},
        {"Network.TYPE_PONG", "13"},
        {"FacialAnimationEmotion.NONE", "23"},
        {"PhysicsDebugDrawMode.CHARACTER_CONTROLLERS", "32768"},
        {"RenderText.VERTICAL_ALIGN_BOTTOM", "3"},
        // The single-precision 1.1, not the script number 1.1.
        {"RenderText.DEFAULT_LINE_HEIGHT_SCALE", "1.1000000238418579"},
        {"RenderText.DEFAULT_LINE_HEIGHT_SCALE == 1.1", "false"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(eval(c.expression), c.expected) << c.expression;
}

// Every constant reaches the script with the value of the table, and no table has more fields.
TEST_F(EngineScriptTest, EveryConstantIsRegistered)
{
    uint32_t total = 0;
    for (uint32_t t = 0; t < ScriptConstantTables::COUNT; ++t)
    {
        const ScriptConstantTable& table = ScriptConstantTables::getTables()[t];
        std::string countFields = "local n = 0 for _ in pairs(" + std::string(table.name) + ") do n = n + 1 end return n";
        EXPECT_EQ(run(countFields), std::vector<std::string>{std::to_string(table.count)}) << table.name;
        for (uint32_t i = 0; i < table.count; ++i, ++total)
        {
            const ScriptConstant& constant = table.constants[i];
            if (std::string(constant.name) == "DEFAULT_LINE_HEIGHT_SCALE")
                continue;
            EXPECT_EQ(eval(std::string(table.name) + "." + constant.name), std::to_string(constant.value))
                << table.name << "." << constant.name;
        }
    }
    EXPECT_EQ(total, 235u);
}
