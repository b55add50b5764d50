#include "base/audio/AudioLoaderOGG.h"

#include "base/io/File.h"

AudioLoaderOGG::VorbisFileWrap::~VorbisFileWrap()
{
    delete file;
}

size_t AudioLoaderOGG::VorbisFileWrap::read(void* buffer, size_t size, size_t count, void* wrap)
{
    auto* self = static_cast<VorbisFileWrap*>(wrap);
    if (size == 0 || count == 0 || self->file == nullptr)
        return 0;
    // File reads take a 32-bit count, and IO_ERROR is the largest one; ask for whole items only.
    constexpr size_t maxBytes = 0x7FFFFFFF;
    size_t items = count <= maxBytes / size ? count : maxBytes / size;
    if (items == 0)
        return 0;
    uint32_t got = self->file->read(buffer, static_cast<uint32_t>(items * size));
    if (got == File::IO_ERROR)
        return 0;
    self->position += got;
    return got / size;
}

int AudioLoaderOGG::VorbisFileWrap::seek(void* wrap, int64_t offset, int whence)
{
    auto* self = static_cast<VorbisFileWrap*>(wrap);
    if (self->file == nullptr)
        return -1;
    int64_t base = 0;
    if (whence == 1)
        base = static_cast<int64_t>(self->position);
    else if (whence == 2)
        base = self->file->getSize();
    else if (whence != 0)
        return -1;
    // A corrupt stream can ask for a place before the start; the position must not wrap around.
    if ((offset < 0 && base < -offset) || base < 0)
        return -1;
    uint64_t target = static_cast<uint64_t>(base) + static_cast<uint64_t>(offset);
    if (!self->file->seek(target))
        return -1;
    self->position = target;
    return 0;
}

long AudioLoaderOGG::VorbisFileWrap::tell(void* wrap)
{
    return static_cast<long>(static_cast<VorbisFileWrap*>(wrap)->position);
}
