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
