#include "base/io/net/NetworkStream.h"

#include "base/misc/BitStream.h"

NetworkStream::NetworkStream(int32_t connectionId) : Entity(ENTITY_NAME, true), mConnectionId(connectionId)
{
    addTypeBits(EntityType::NetworkStream);
}

NetworkStream::~NetworkStream()
{
    if (mReadStream != mWriteStream)
        delete mReadStream;
    delete mWriteStream;
}

NetworkStream* NetworkStream::createStandalone()
{
    auto* stream = new NetworkStream(NO_CONNECTION);
    auto* buffer = new BitStream(INITIAL_BYTES);
    stream->mReadStream = buffer;
    stream->mWriteStream = buffer;
    return stream;
}
