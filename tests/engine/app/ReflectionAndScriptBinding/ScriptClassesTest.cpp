#include <gtest/gtest.h>

#include <string>

#include "engine/app/ReflectionAndScriptBinding/ScriptClasses.h"
#include "support/EngineScriptFixture.h"

namespace script_classes_test
{
using testutil::CaptureLogSink;
using testutil::EngineScriptTest;
}

using namespace script_classes_test;

TEST_F(EngineScriptTest, ConstructorArgumentsAreChecked)
{
    EXPECT_EQ(eval("select('#', IKChain.new())"), "0");
    EXPECT_TRUE(logged("Warning (script): Function 'IKChain:new' called with invalid number of arguments. 0 instead of 1.\n"));
    mLog.clear();
    // With the colon the class table arrives as the first argument.
    EXPECT_EQ(eval("select('#', IKChain:new(2))"), "0");
    EXPECT_TRUE(logged("'IKChain:new': Argument 1 has wrong type. Expected: Int. Actual: Table"));
    mLog.clear();
    EXPECT_EQ(eval("getmetatable(IKChain.new(2)) == IKChain"), "true");
    EXPECT_EQ(mLog.all(), "");
    // A count no chain can have is refused rather than allocated.
    EXPECT_EQ(eval("select('#', IKChain.new(-1))"), "0");
    EXPECT_TRUE(logged("Script error in IKChain:new: Invalid number of joints -1"));
}

TEST_F(EngineScriptTest, ConstructorsWithoutArgumentsIgnoreExtraOnes)
{
    EXPECT_EQ(eval("type(FoliageTransformGroupConstructor.new(1, 2, 3))"), "userdata");
    EXPECT_EQ(eval("type(JointConstructor:new())"), "userdata");
    EXPECT_EQ(run("local a = TextureArrayConstructor.new() local b = TextureArrayConstructor.new()\n"
                  "return a ~= b, getmetatable(a) == TextureArrayConstructor, getmetatable(b) == TextureArrayConstructor"),
              (std::vector<std::string>{"true", "true", "true"}));
    EXPECT_EQ(eval("type(MaterialCalibrationSolver.new())"), "userdata");
    EXPECT_EQ(eval("type(TensionBeltGeometryConstructor.new())"), "userdata");
    EXPECT_EQ(mLog.all(), "");
}

TEST_F(EngineScriptTest, MethodWithoutObjectReturnsNothingSilently)
{
    EXPECT_EQ(eval("select('#', JointConstructor.finalize())"), "0");
    EXPECT_EQ(eval("select('#', TextureArrayConstructor.addLayerFilename('a.png'))"), "0");
    EXPECT_EQ(eval("select('#', IKChain.solve(1, 2, 3, 4, 5))"), "0");
    EXPECT_EQ(mLog.all(), "");
}

// A method of one class never receives another class's object.
TEST_F(EngineScriptTest, MethodRefusesAnObjectOfAnotherClass)
{
    EXPECT_EQ(eval("select('#', JointConstructor.finalize(TextureArrayConstructor.new()))"), "0");
    EXPECT_TRUE(logged("'finalize': Argument 1 is an object of class 'TextureArrayConstructor', expected "
                       "'JointConstructor'"));
    EXPECT_FALSE(logged("not available yet"));
}

TEST_F(EngineScriptTest, DroppedObjectIsDestroyedOnceAfterCollection)
{
    const char* const classNames[] = {"TensionBeltGeometryConstructor", "TextureArrayConstructor",
                                      "MaterialCalibrationSolver",      "FoliageTransformGroupConstructor",
                                      "IKChain",                        "JointConstructor"};
    for (const char* className : classNames)
    {
        uint32_t live = ScriptClasses::getLiveObjectCount(className);
        uint32_t destroyed = ScriptClasses::getDestroyCount(className);
        std::string arguments = std::string(className) == "IKChain" ? "3" : "";
        run(std::string("held = ") + className + ".new(" + arguments + ")");
        EXPECT_EQ(ScriptClasses::getLiveObjectCount(className), live + 1) << className;
        // While the script holds it, a collection leaves it alone.
        run("collectgarbage('collect')");
        EXPECT_EQ(ScriptClasses::getDestroyCount(className), destroyed) << className;
        run("held = nil collectgarbage('collect') collectgarbage('collect')");
        EXPECT_EQ(ScriptClasses::getDestroyCount(className), destroyed + 1) << className;
        EXPECT_EQ(ScriptClasses::getLiveObjectCount(className), live) << className;
    }
}
