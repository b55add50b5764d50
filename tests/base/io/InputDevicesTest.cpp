#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/3d/vulkan/IRenderWindow.h"
#include "base/3d/vulkan/DisplayMonitor.h"
#include "base/io/InputEventManager.h"
#include "base/io/SpaceMouseGameControllerDevices.h"
#include "base/platform/SpaceNav.h"
#include "support/CaptureLogSink.h"
#include "support/TestRenderDevice.h"

namespace input_devices_test
{
class RecordingListener : public IInputEventListener
{
public:
    RecordingListener(std::string name_, std::vector<std::string>* log_, bool handles_ = false)
        : name(std::move(name_)), log(log_), handles(handles_)
    {
    }
    bool onKeyEvent(uint16_t key, uint32_t, uint32_t, int32_t pressed, int32_t) override
    {
        log->push_back(name + " key " + std::to_string(key) + (pressed != 0 ? " down" : " up"));
        return handles;
    }
    bool onPointerEvent(float x, float y, uint8_t flag, int32_t, int32_t b) override
    {
        char text[64];
        std::snprintf(text, sizeof(text), " pointer %.2f %.2f %u %d", x, y, flag, b);
        log->push_back(name + text);
        return handles;
    }

    std::string name;
    std::vector<std::string>* log;
    bool handles;
};

TEST(InputEventManager, ListenerRegisteredTwiceGetsEveryEventTwiceAndOneRemovalRemovesBoth)
{
    std::vector<std::string> log;
    RecordingListener a("a", &log);
    RecordingListener b("b", &log);
    InputEventManager manager;
    manager.addListener(&a, false);
    manager.addListener(&b, false);
    manager.addListener(&a, false);
    manager.dispatchKeyEvent(65, 'a', 0, 1, 65);
    manager.dispatchPointerEvent(0.5f, 0.25f, 1, 0, 2);
    EXPECT_EQ(log, (std::vector<std::string>{"a key 65 down", "b key 65 down", "a key 65 down",
                                             "a pointer 0.50 0.25 1 2", "b pointer 0.50 0.25 1 2",
                                             "a pointer 0.50 0.25 1 2"}));
    log.clear();
    manager.removeListener(&a);
    EXPECT_EQ(manager.getNumListeners(), 1u);
    manager.dispatchKeyEvent(66, 'b', 0, 0, 66);
    EXPECT_EQ(log, (std::vector<std::string>{"b key 66 up"}));
}

TEST(InputEventManager, KeyDispatchStopsAtTheFirstListenerThatHandlesIt)
{
    std::vector<std::string> log;
    RecordingListener first("first", &log);
    RecordingListener handler("handler", &log, true);
    RecordingListener last("last", &log);
    InputEventManager manager;
    EXPECT_FALSE(manager.dispatchKeyEvent(1, 0, 0, 1, 1));
    EXPECT_FALSE(manager.dispatchPointerEvent(0, 0, 0, 0, 0));
    manager.addListener(&first, false);
    manager.addListener(&handler, false);
    manager.addListener(&last, false);
    EXPECT_TRUE(manager.dispatchKeyEvent(13, 0, 3, 1, 13));
    EXPECT_EQ(log, (std::vector<std::string>{"first key 13 down", "handler key 13 down"}));
    // Pointer events reach everyone; the result is the last listener's.
    EXPECT_FALSE(manager.dispatchPointerEvent(0, 0, 0, 0, 0));
}

TEST(InputEventManager, NewListenerGetsTheKnownPointerPositionOnRequest)
{
    std::vector<std::string> log;
    RecordingListener a("a", &log);
    InputEventManager manager;
    manager.addListener(&a, true);
    EXPECT_TRUE(log.empty());
    manager.setPointerPosition(0.75f, 0.5f);
    manager.addListener(&a, false);
    EXPECT_TRUE(log.empty());
    manager.addListener(&a, true);
    EXPECT_EQ(log, (std::vector<std::string>{"a pointer 0.75 0.50 0 0"}));
}

TEST(InputEventManager, ListenerRemovingItselfDuringDispatchIsNotCalledAgain)
{
    std::vector<std::string> log;
    InputEventManager manager;
    struct SelfRemover : RecordingListener
    {
        using RecordingListener::RecordingListener;
        InputEventManager* manager = nullptr;
        bool onKeyEvent(uint16_t key, uint32_t v, uint32_t m, int32_t p, int32_t e) override
        {
            RecordingListener::onKeyEvent(key, v, m, p, e);
            manager->removeListener(this);
            return false;
        }
    } remover("remover", &log);
    remover.manager = &manager;
    RecordingListener other("other", &log);
    manager.addListener(&remover, false);
    manager.addListener(&remover, false);
    manager.addListener(&other, false);
    manager.dispatchKeyEvent(7, 0, 0, 1, 7);
    EXPECT_EQ(log, (std::vector<std::string>{"remover key 7 down", "other key 7 down"}));
}

// Without a render device there is no window: the device stays closed, nothing is logged and
// spacenavd is never asked.
class SpaceMouseTest : public testing::Test
{
protected:
    testutil::CaptureLogSink logSink;
    SpaceMouseGameControllerDevices mouse;
};

TEST_F(SpaceMouseTest, WithoutWindowTheDeviceIsAbsent)
{
    EXPECT_FALSE(mouse.isOpened());
    EXPECT_EQ(mouse.getNumControllers(), 0u);
    EXPECT_EQ(mouse.handleWindowMessage(0, 0, 0), 0);
    EXPECT_TRUE(logSink.all().empty());
    EXPECT_STREQ(mouse.getControllerName(0), "SPACEMOUSE_CONTROLLER");
    EXPECT_STREQ(mouse.getName(), "");
    EXPECT_FLOAT_EQ(mouse.getAxis(0, 10), 1.0f);
    EXPECT_FLOAT_EQ(mouse.getAxis(0, 4), 0.0f);
}

TEST_F(SpaceMouseTest, WithWindowButNoDaemonTheDeviceIsAbsentAndMayBeTriedAgain)
{
    if (std::filesystem::exists("/var/run/spnav.sock") || std::filesystem::exists("/run/spnav.sock"))
        GTEST_SKIP() << "spacenavd runs on this machine";
    int window = 0;
    mouse.open(reinterpret_cast<uintptr_t>(&window));
    mouse.open(reinterpret_cast<uintptr_t>(&window));
    EXPECT_FALSE(mouse.isOpened());
    EXPECT_EQ(mouse.getNumControllers(), 0u);
    EXPECT_FALSE(SpaceNav::isOpen());
    EXPECT_TRUE(logSink.all().empty());
}

TEST_F(SpaceMouseTest, AxisValuesApplyTheDeadZone)
{
    struct Case
    {
        float value;
        float deadZone;
        float expected;
    };
    const Case cases[] = {
        {0.1f, 0.14f, 0.0f},  {-0.1f, 0.14f, 0.0f}, {0.57f, 0.14f, 0.5f},  {-0.57f, 0.14f, -0.5f},
        {-1.0f, 0.14f, -1.0f}, {1.0f, 0.14f, 1.0f}, {0.5f, 0.99995f, 0.0f}, {0.3f, 0.0f, 0.3f},
    };
    for (const Case& c : cases)
    {
        mouse.setAxisValue(c.value, 0, 5, c.deadZone);
        EXPECT_NEAR(mouse.getAxis(0, 5), c.expected, 1e-6f) << c.value << " " << c.deadZone;
    }
}

TEST_F(SpaceMouseTest, MotionIsScaledClampedAndPassedThroughTheDeadZone)
{
    SpaceNavEvent event;
    event.type = SpaceNavEvent::MOTION;
    event.motion[0] = 2560;
    event.motion[1] = 5120;
    event.motion[2] = -5120;
    event.motion[3] = 200;
    event.motion[4] = 1280;
    event.motion[5] = 1280;
    event.axisScales[5] = 0.5f;
    mouse.handleEvent(event);
    EXPECT_FLOAT_EQ(mouse.getAxis(0, 4), 1.0f);
    EXPECT_FLOAT_EQ(mouse.getAxis(0, 5), 1.0f);
    EXPECT_FLOAT_EQ(mouse.getAxis(0, 6), -1.0f);
    // 200 / 2560 lies inside the default dead zone of 0.14.
    EXPECT_FLOAT_EQ(mouse.getAxis(0, 7), 0.0f);
    EXPECT_NEAR(mouse.getAxis(0, 8), (0.5f - 0.14f) / 0.86f, 1e-6f);
    // Half the axis scale: 0.25.
    EXPECT_NEAR(mouse.getAxis(0, 9), (0.25f - 0.14f) / 0.86f, 1e-6f);
    EXPECT_FLOAT_EQ(mouse.getAxis(0, 0), 0.0f);
}

TEST_F(SpaceMouseTest, ButtonPressAndReleaseInOneFrameIsSeenForOneFrame)
{
    mouse.update();
    SpaceNavEvent press;
    press.type = SpaceNavEvent::BUTTON;
    press.button = 1;
    press.pressed = true;
    SpaceNavEvent release = press;
    release.pressed = false;
    mouse.handleEvent(press);
    mouse.handleEvent(release);
    EXPECT_TRUE(mouse.getButtons(0).test(1));
    mouse.update();
    EXPECT_FALSE(mouse.getButtons(0).test(1));
    // A held button stays down across updates.
    mouse.handleEvent(press);
    mouse.update();
    EXPECT_TRUE(mouse.getButtons(0).test(1));
}

TEST_F(SpaceMouseTest, PairedSlotMergesButtonsAndAxes)
{
    mouse.setSlotAxisValue(0.3f, 0, 2, 0.0f);
    mouse.setSlotAxisValue(-0.8f, 1, 2, 0.0f);
    mouse.setSlotAxisValue(0.3f, 0, 11, 0.0f);
    mouse.setSlotAxisValue(0.9f, 1, 11, 0.0f);
    SpaceNavEvent press;
    press.type = SpaceNavEvent::BUTTON;
    press.button = 100;
    press.pressed = true;
    mouse.handleEvent(press);
    mouse.setPairedSlot(1, 0);
    EXPECT_FLOAT_EQ(mouse.getSlotAxis(1, 2), -0.8f);
    mouse.setPairedSlot(1, -1);
    mouse.setPairedSlot(0, 1);
    EXPECT_FLOAT_EQ(mouse.getAxis(0, 2), -0.8f);
    EXPECT_FLOAT_EQ(mouse.getAxis(0, 11), 0.3f);
    EXPECT_TRUE(mouse.getSlotButtons(1).test(100) == false);
    mouse.resetController(0);
    EXPECT_FLOAT_EQ(mouse.getAxis(0, 2), 0.0f);
    EXPECT_FLOAT_EQ(mouse.getAxis(0, 11), 1.0f);
    EXPECT_FALSE(mouse.getButtons(0).test(100));
}

TEST_F(SpaceMouseTest, NamesOfButtonsAndAxes)
{
    struct Case
    {
        uint32_t button;
        const char* name;
    };
    const Case cases[] = {{0, ""},      {1, "1"},       {16, "16"},     {17, "DP-Up"}, {18, "DP-Right"},
                          {19, "DP-Down"}, {20, "DP-Left"}, {21, "17"}, {118, "114"}, {119, ""}};
    for (const Case& c : cases)
        EXPECT_STREQ(mouse.getButtonName(0, c.button), c.name) << c.button;
    EXPECT_STREQ(mouse.getAxisName(0, 0), "Axis 1");
    EXPECT_STREQ(mouse.getAxisName(0, 13), "Axis 14");
    EXPECT_FALSE(mouse.hasAxis(0, 3));
    EXPECT_TRUE(mouse.hasAxis(0, 4));
    EXPECT_TRUE(mouse.hasAxis(0, 9));
    EXPECT_FALSE(mouse.hasAxis(0, 10));
}

TEST_F(SpaceMouseTest, DeadZonesBelongToOpenControllersAndFollowTheDefaultUntilSet)
{
    // No controller is open: setting is ignored and the default answers.
    mouse.setDeadZone(0, 4, 0.5f);
    EXPECT_FLOAT_EQ(mouse.getDeadZone(0, 4), 0.14f);
    mouse.setDefaultDeadZone(0.2f);
    SpaceNavEvent event;
    event.type = SpaceNavEvent::MOTION;
    event.motion[0] = 448;  // 0.175 of full deflection
    mouse.handleEvent(event);
    EXPECT_FLOAT_EQ(mouse.getAxis(0, 4), 0.0f);
}

TEST(DisplayMonitorList, KeepsTheMonitorWhileTheWindowKeepsItsSize)
{
    test_render_device::TestRenderDevice device;
    device.window.width = 800;
    device.window.height = 600;
    device.window.colorSpace = 6;
    DisplayMonitorList list;
    DisplayMonitor* first = list.updateCurrentMonitor(&device, 4.0f / 3.0f);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getWidth(), 800u);
    EXPECT_EQ(first->getHeight(), 600u);
    EXPECT_FLOAT_EQ(first->getAspectRatio(), 4.0f / 3.0f);
    EXPECT_EQ(first->getDisplayKind(), 6);
    EXPECT_TRUE(first->isVisible());
    // Same size, other aspect ratio: the same object.
    EXPECT_EQ(list.updateCurrentMonitor(&device, 2.0f), first);
    EXPECT_FLOAT_EQ(first->getAspectRatio(), 4.0f / 3.0f);

    device.window.width = 1024;
    DisplayMonitor* resized = list.updateCurrentMonitor(&device, 2.0f);
    ASSERT_NE(resized, nullptr);
    EXPECT_EQ(resized->getWidth(), 1024u);
    EXPECT_FLOAT_EQ(resized->getAspectRatio(), 2.0f);

    device.hasWindow = false;
    EXPECT_EQ(list.updateCurrentMonitor(&device, 2.0f), nullptr);
    EXPECT_EQ(list.updateCurrentMonitor(nullptr, 2.0f), nullptr);
}

TEST(DisplayMonitorList, CreatorMakesTheMonitorAndClearForgetsIt)
{
    test_render_device::TestRenderDevice device;
    struct Creator : IDisplayMonitorCreator
    {
        int made = 0;
        DisplayMonitor* createDisplayMonitor(IRenderDevice*, float aspectRatio) override
        {
            ++made;
            return new DisplayMonitor(nullptr, 16, 9, aspectRatio, 1);
        }
    } creator;
    DisplayMonitorList list;
    list.setCreator(&creator);
    list.updateCurrentMonitor(&device, 1.0f);
    DisplayMonitor* second = list.updateCurrentMonitor(&device, 1.0f);
    EXPECT_EQ(creator.made, 2);
    EXPECT_EQ(second->getWidth(), 16u);
    list.addDisplay(new DisplayMonitor(nullptr, 1, 1, 1.0f, 1));
    list.clear();
    EXPECT_EQ(list.getCurrentMonitor(), nullptr);
    EXPECT_EQ(list.getNumDisplays(), 0u);
    // The creator is forgotten: the window's monitor again.
    EXPECT_EQ(list.updateCurrentMonitor(&device, 1.0f)->getWidth(), device.window.width);
    EXPECT_EQ(creator.made, 2);
}

TEST(DisplayMonitor, PassCoversTheDisplayAndFlatDisplaysReportNoPose)
{
    test_render_device::TestRenderDevice device;
    DisplayMonitor monitor(&device.window, 320, 200, 1.6f, 1);
    monitor.beginDisplayPass(&device, 1, 0);
    monitor.endDisplayPass(&device);
    EXPECT_EQ(device.commandBuffer.calls, (std::vector<std::string>{"pass 0 0 320 200", "endPass"}));
    HdrDisplayInfo info{};
    monitor.getDisplayInfo(info);
    EXPECT_FLOAT_EQ(info.maxLuminance, 600.0f);
    float rotation[16];
    EXPECT_EQ(monitor.getEyeRotation(rotation), 0);
    EXPECT_FLOAT_EQ(rotation[0], 1.0f);
    EXPECT_FLOAT_EQ(rotation[1], 0.0f);
    EXPECT_FLOAT_EQ(rotation[15], 1.0f);
    float position[4] = {1, 1, 1, 1};
    EXPECT_EQ(monitor.getEyePosition(position), 0);
    EXPECT_FLOAT_EQ(position[3], 0.0f);
    monitor.setHidden(true);
    EXPECT_FALSE(monitor.isVisible());
}
}
