// The byte-at-a-time file output under the PNG and density-map writers.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/io/CompressedFileOutput.h"
#include "base/io/NativeFile.h"
#include "support/CaptureLogSink.h"
#include "support/TestUtil.h"

namespace compressed_file_output_test
{
TEST(CompressedFileOutput, BuffersWholeBlocksAndCountsEveryByte)
{
    testutil::TempDir dir;
    std::string path = dir.file("out.bin");
    for (bool buffered : {true, false})
    {
        NativeFile file;
        ASSERT_TRUE(file.open(path.c_str(), NativeFile::MODE_WRITE, true));
        CompressedFileOutput output(&file, buffered);
        const uint32_t total = buffered ? CompressedFileOutput::BUFFER_SIZE + 5 : 300;
        for (uint32_t i = 0; i < total; ++i)
            output.writeChar(uint8_t(i * 7));
        EXPECT_EQ(output.getCount(), int32_t(total));
        EXPECT_TRUE(output.flush());
        ASSERT_TRUE(file.close());
        std::string bytes = testutil::readFileBytes(path);
        ASSERT_EQ(bytes.size(), total) << buffered;
        EXPECT_EQ(uint8_t(bytes[total - 1]), uint8_t((total - 1) * 7)) << buffered;
    }
}

TEST(CompressedFileOutput, AShortWriteIsReportedAndFailsTheFlush)
{
    testutil::TempDir dir;
    std::string path = dir.file("full.bin");
    testutil::CaptureLogSink log;
    NativeFile file;
    ASSERT_TRUE(file.open(path.c_str(), NativeFile::MODE_WRITE, true));
    {
        testutil::FileSizeLimit limit(1000);
        CompressedFileOutput output(&file, true);
        for (uint32_t i = 0; i < CompressedFileOutput::BUFFER_SIZE + 1; ++i)
            output.writeChar(1);
        EXPECT_TRUE(output.hasError());
        EXPECT_FALSE(output.flush());
    }
    file.discard();
    EXPECT_TRUE(log.contains("Error: CompressedFileOutput::writeChar failed"));
}
}
