#pragma once
// A log sink that records every message with its channel, registered for the sink's lifetime.
#include <mutex>
#include <string>
#include <vector>

#include "base/misc/Log.h"

namespace testutil
{
class CaptureLogSink : public ILogSink
{
public:
    enum class Channel { Print, Warning, Error };
    struct Entry
    {
        Channel channel;
        std::string text;
    };

    CaptureLogSink() { Log::getInstance().addSink(this); }
    ~CaptureLogSink() override { Log::getInstance().removeSink(this); }

    void print(const char* text, uint32_t length) override { add(Channel::Print, text, length); }
    void printWarning(const char* text, uint32_t length) override { add(Channel::Warning, text, length); }
    void printError(const char* text, uint32_t length) override { add(Channel::Error, text, length); }
    bool open() override { return true; }
    void flush() override {}

    std::vector<Entry> entries() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mEntries;
    }
    // All texts of all channels joined in arrival order.
    std::string all() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        std::string out;
        for (const Entry& e : mEntries)
            out += e.text;
        return out;
    }
    bool contains(const std::string& needle) const { return all().find(needle) != std::string::npos; }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mEntries.clear();
    }

private:
    void add(Channel channel, const char* text, uint32_t length)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mEntries.push_back({channel, std::string(text, length)});
    }

    mutable std::mutex mMutex;
    std::vector<Entry> mEntries;
};
}
