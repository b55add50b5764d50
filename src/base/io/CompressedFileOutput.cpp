#include "base/io/CompressedFileOutput.h"

#include "base/io/File.h"
#include "base/io/FileError.h"
#include "base/misc/Log.h"

CompressedFileOutput::CompressedFileOutput(File* file, bool buffered)
    : mFile(file), mBuffer(buffered ? new uint8_t[BUFFER_SIZE] : nullptr)
{
}

CompressedFileOutput::~CompressedFileOutput() = default;

void CompressedFileOutput::writeChar(uint8_t value)
{
    ++mCount;
    if (!mBuffer)
    {
        if (mFile->write(&value, 1) != 1)
        {
            Log::getInstance().printError("Error: CompressedFileOutput::writeChar failed%s\n",
                                          FileError::suffix(": ").c_str());
            mError = true;
        }
        return;
    }
    mBuffer[mFill++] = value;
    if (mFill == BUFFER_SIZE)
    {
        if (mFile->write(mBuffer.get(), BUFFER_SIZE) != BUFFER_SIZE)
        {
            Log::getInstance().printError("Error: CompressedFileOutput::writeChar failed%s\n",
                                          FileError::suffix(": ").c_str());
            mError = true;
        }
        mFill = 0;
    }
}

bool CompressedFileOutput::flush()
{
    if (mBuffer && mFill != 0)
    {
        if (mFile->write(mBuffer.get(), mFill) != mFill)
        {
            Log::getInstance().printError("Error: CompressedFileOutput::writeChar failed%s\n",
                                          FileError::suffix(": ").c_str());
            mError = true;
        }
        mFill = 0;
    }
    return !mError;
}
