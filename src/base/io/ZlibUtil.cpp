#include "base/io/ZlibUtil.h"

#include <zlib.h>

bool uncompressZlib(const void* source, uint32_t sourceSize, void* destination, uint32_t destinationSize)
{
    z_stream stream{};
    if (inflateInit2(&stream, 15) != Z_OK)
        return false;
    unsigned char scratch = 0;
    stream.next_in = static_cast<Bytef*>(const_cast<void*>(source));
    stream.avail_in = sourceSize;
    stream.next_out = destinationSize > 0 ? static_cast<Bytef*>(destination) : &scratch;
    stream.avail_out = destinationSize > 0 ? destinationSize : 1;
    int result;
    do
    {
        result = inflate(&stream, Z_NO_FLUSH);
    } while (result == Z_OK);
    inflateEnd(&stream);
    return result == Z_STREAM_END;
}
