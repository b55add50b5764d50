#pragma once
// The process-wide texture streaming manager. So far it holds the scene-load gate: while the
// texture streamer marks itself busy, background scene loads wait before they start parsing, so
// the two do not compete for the disk and the upload queue.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class TextureStreamingManager
{
public:
    static TextureStreamingManager& getInstance();

    // Set from the editor's command line ("-disableTextureStreaming"): streaming stays off whatever
    // the settings say.
    bool disabled = false;
    // Streaming switched off by the user (View > Texture Streaming > Enable).
    bool paused = false;
    // Streaming cannot run here (no support for it); keeps the View menu's entry disabled.
    bool unavailable = false;
    // 0 default, 1 worst quality (one level), 2 minimum quality (level chain), 3 maximum quality.
    uint32_t behavior = 0;

    // Busy closes the gate (the event is reset), not busy opens it (the event is set).
    void setSceneLoadBusy(bool busy);
    bool isSceneLoadBusy() const { return mSceneLoadBusy.load(std::memory_order_acquire); }
    // Waits up to timeoutMilliseconds for the gate to open; true when it is open.
    bool waitForSceneLoadGate(uint32_t timeoutMilliseconds);

private:
    TextureStreamingManager() = default;

    std::mutex mGateMutex;
    std::condition_variable mGateOpened;
    bool mGateOpen = true;
    std::atomic<bool> mSceneLoadBusy{false};
};
