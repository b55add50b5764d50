#pragma once
// Shared by the image file tests: a temporary folder served through the file manager, a log
// capture, and small helpers to build and inspect images.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/2d/ImageUtil.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "support/CaptureLogSink.h"
#include "support/TestUtil.h"

namespace image_file_test
{
// Readers and writers open files through the file manager; an empty root serves absolute paths.
class ImageFileFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mLoader = new NativeFileLoader(0, "");
        FileManager::getInstance().addFileLoader(mLoader);
    }
    void TearDown() override
    {
        FileManager::getInstance().removeFileLoader(mLoader);
        delete mLoader;
    }

    std::string path(const std::string& name) const { return mDir.file(name); }
    std::string readBytes(const std::string& name) const { return testutil::readFileBytes(path(name)); }
    void writeBytes(const std::string& name, const std::string& bytes) const
    {
        ASSERT_TRUE(testutil::writeFileBytes(path(name), bytes));
    }
    // Runs ImageMagick's convert in the temporary folder.
    void convert(const std::string& arguments) const
    {
        std::string command = "cd '" + mDir.path().string() + "' && convert " + arguments + " 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    testutil::TempDir mDir;
    testutil::CaptureLogSink mLog;
    NativeFileLoader* mLoader = nullptr;
};

// An image record that frees its data.
struct OwnedImage : ImageDesc
{
    OwnedImage() = default;
    OwnedImage(const OwnedImage&) = delete;
    OwnedImage& operator=(const OwnedImage&) = delete;
    ~OwnedImage()
    {
        delete[] data;
        delete[] compressedSizes;
    }
    void setPixels(const std::vector<uint8_t>& bytes)
    {
        delete[] data;
        data = new uint8_t[bytes.size()];
        std::copy(bytes.begin(), bytes.end(), data);
        dataSize = static_cast<uint32_t>(bytes.size());
    }
    std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(data, data + dataSize); }
};

inline std::vector<uint8_t> toBytes(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}
}
