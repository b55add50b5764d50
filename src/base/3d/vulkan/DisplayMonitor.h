#pragma once
// The window the engine renders to as a display, and the list that keeps the display matching the
// current window. User-interface thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "base/3d/vulkan/IDisplay.h"

class IRenderWindow;
class DisplayMonitor;

// Makes the current display instead of the list (for programs that render elsewhere).
class IDisplayMonitorCreator
{
public:
    virtual ~IDisplayMonitorCreator() = default;
    virtual DisplayMonitor* createDisplayMonitor(IRenderDevice* device, float aspectRatio) = 0;
};

class DisplayMonitor : public Display2D, public IDisplay
{
public:
    // Size and display kind are taken from the window, which is not owned.
    DisplayMonitor(IRenderWindow* window, uint32_t width, uint32_t height, float aspectRatio, int32_t displayKind);

    uint32_t getWidth() override { return mWidth; }
    uint32_t getHeight() override { return mHeight; }
    float getAspectRatio() override { return mAspectRatio; }
    bool isVisible() override { return !mHidden; }
    int32_t getDisplayKind() override;
    void getDisplayInfo(HdrDisplayInfo& info) override;
    void beginDisplayPass(IRenderDevice* device, uint32_t loadAction, int32_t keepContents) override;
    void endDisplayPass(IRenderDevice* device) override;
    int32_t getEyePosition(float position[4]) override;
    int32_t getEyeRotation(float rotation[16]) override;
    int32_t getViewOffset(uint32_t view, float offset[4]) override;

    IRenderWindow* getRenderWindow() const { return mWindow; }
    void setHidden(bool hidden) { mHidden = hidden; }

private:
    uint32_t mWidth;
    uint32_t mHeight;
    float mAspectRatio;
    int32_t mDisplayKind;
    bool mHidden = false;
    uint32_t mReserved0 = 0;
    uint32_t mReserved1 = 0;
    float mDescriptionScale = 100.0f;
    uint32_t mDescriptionFlag = 1;
    IRenderWindow* mWindow;
};

class DisplayMonitorList
{
public:
    DisplayMonitorList() = default;
    ~DisplayMonitorList() { clear(); }
    DisplayMonitorList(const DisplayMonitorList&) = delete;
    DisplayMonitorList& operator=(const DisplayMonitorList&) = delete;

    // The display of the device's render window: kept while the window keeps its size (whatever
    // aspect ratio is passed), otherwise replaced. With a creator, the creator makes it anew.
    // Null when the device has no window.
    DisplayMonitor* updateCurrentMonitor(IRenderDevice* device, float aspectRatio);
    // Deletes the current monitor and every listed display; forgets the creator.
    void clear();

    DisplayMonitor* getCurrentMonitor() const { return mCurrent.get(); }
    // The creator is not owned.
    void setCreator(IDisplayMonitorCreator* creator) { mCreator = creator; }
    // Takes ownership of a further display.
    void addDisplay(IDisplay* display);
    size_t getNumDisplays() const { return mDisplays.size(); }

private:
    std::vector<std::unique_ptr<IDisplay>> mDisplays;
    uint32_t mCounter = 0;
    IDisplayMonitorCreator* mCreator = nullptr;
    std::unique_ptr<DisplayMonitor> mCurrent;
};
