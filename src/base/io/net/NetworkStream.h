#pragma once
// A network message as scripts see it: an entity id naming a read stream (the packet being
// delivered to the script) and a write stream (the outgoing message). The script network manager
// gives every connection one of these; scripts can also make free-standing ones, whose read and
// write streams are one buffer, so that a message written can be read back.
#include <cstdint>

#include "base/misc/Entity.h"

class BitStream;

class NetworkStream : public Entity
{
public:
    static constexpr const char* ENTITY_NAME = "NetworkStream";
    // The connection id of a stream that belongs to no connection.
    static constexpr int32_t NO_CONNECTION = -1;
    // The initial buffer of a new message (4,096 bits, zero).
    static constexpr uint32_t INITIAL_BYTES = 512;

    // Registered, with neither stream.
    explicit NetworkStream(int32_t connectionId);
    // Frees the read stream unless it is the write stream, then the write stream.
    ~NetworkStream() override;

    // A free-standing stream: no connection, one new buffer serving as read and write stream.
    static NetworkStream* createStandalone();

    int32_t getConnectionId() const { return mConnectionId; }
    BitStream* getReadStream() const { return mReadStream; }
    BitStream* getWriteStream() const { return mWriteStream; }
    // The stream takes ownership of what it is given; a caller that lends a read stream (the packet
    // of one delivery) takes it back with setReadStream(nullptr) before it goes.
    void setReadStream(BitStream* stream) { mReadStream = stream; }

private:
    int32_t mConnectionId;
    BitStream* mReadStream = nullptr;
    BitStream* mWriteStream = nullptr;
};
