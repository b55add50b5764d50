#include "base/io/net/PeerSession.h"

#include <cstring>
#include <zlib.h>

#include "base/io/ZlibUtil.h"
#include "base/io/net/UdpHost.h"
#include "base/misc/BitStream.h"
#include "base/misc/Log.h"

namespace peer_session_detail
{
constexpr size_t COMPRESSION_BUFFER_SIZE = 65536;
constexpr size_t FRAMED_MINIMUM = 3;
constexpr size_t FRAMED_MAXIMUM = 65534;

void put32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

uint32_t get32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
}

using namespace peer_session_detail;

PeerSession::PeerSession(UdpPeer* peer, bool useSystemCipher)
    : mPeer(peer)
    , mCipher(useSystemCipher)
    , mRandom(SessionRandom::create())
    , mCompressionBuffer(COMPRESSION_BUFFER_SIZE)
{
}

PeerSession::~PeerSession() = default;

uint32_t PeerSession::now() const
{
    return mPeer != nullptr && mPeer->host != nullptr ? mPeer->host->now() : 0;
}

bool PeerSession::setupInitiator(const uint8_t* responderPublicKey, size_t size)
{
    mInitiatorExchange = SessionKeyExchange::createInitiator(responderPublicKey, size);
    if (mInitiatorExchange == nullptr)
        return false;
    mState = State::InitiatorWaiting;
    return true;
}

bool PeerSession::setupResponder(const uint8_t* staticPublicKey, const uint8_t* staticPrivateKey)
{
    if (mRandom == nullptr)
        return false;
    mResponderExchange =
        SessionKeyExchange::createResponder(staticPublicKey, session_crypto::PUBLIC_KEY_SIZE, staticPrivateKey,
                                            session_crypto::PRIVATE_KEY_SIZE, *mRandom);
    if (mResponderExchange == nullptr)
        return false;
    mState = State::ResponderReady;
    return true;
}

void PeerSession::startHandshake()
{
    if (mInitiatorExchange == nullptr || mRandom == nullptr || !mInitiatorExchange->generateEphemeral(*mRandom))
    {
        disconnect(network_event::REASON_IMMEDIATE);
        return;
    }
    std::vector<uint8_t> payload;
    payload.push_back(KIND_PING);
    put32(payload, now());
    payload.push_back(KIND_CHALLENGE);
    const uint8_t* key = mInitiatorExchange->ephemeralPublicKey();
    payload.insert(payload.end(), key, key + session_crypto::PUBLIC_KEY_SIZE);
    sendBytes(payload.data(), payload.size(), UdpPacket::FLAG_RELIABLE, 0);
    mState = State::ChallengeSent;
}

bool PeerSession::send(const BitStream& stream, uint32_t packetFlags, uint8_t channel)
{
    return sendBytes(stream.getData(), stream.getNumBytesWritten(), packetFlags, channel);
}

bool PeerSession::sendBytes(const uint8_t* data, size_t size, uint32_t packetFlags, uint8_t channel)
{
    if (mPeer == nullptr)
        return false;
    const uint8_t* body = data;
    size_t bodySize = size;
    std::vector<uint8_t> framed;
    if (mEncryptionOn && size >= FRAMED_MINIMUM && size <= FRAMED_MAXIMUM)
    {
        // The receiver unframes every decrypted body of 3 to 65,534 bytes, so the framed body
        // (length field included) must stay within that; longer messages go raw.
        uLongf compressedSize = compressBound(uLong(size));
        if (mCompressionBuffer.size() < compressedSize)
            mCompressionBuffer.resize(compressedSize);
        bool compressed = compress2(mCompressionBuffer.data(), &compressedSize, data, uLong(size), 9) == Z_OK &&
                          compressedSize < size && compressedSize + 2 <= FRAMED_MAXIMUM;
        size_t rest = compressed ? size_t(compressedSize) : size;
        if (!compressed && size + 2 > FRAMED_MAXIMUM)
        {
            Log::getInstance().printError("Error: Message of %zu bytes can be sent neither framed nor raw.\n", size);
            return false;
        }
        framed.resize(2 + rest);
        framed[0] = uint8_t(size);
        framed[1] = uint8_t(size >> 8);
        std::memcpy(framed.data() + 2, compressed ? mCompressionBuffer.data() : data, rest);
        body = framed.data();
        bodySize = framed.size();
    }
    size_t total = bodySize + (mEncryptionOn ? session_crypto::PACKET_OVERHEAD : 0);
    UdpPacket* packet = UdpPacket::create(nullptr, total, packetFlags);
    if (packet == nullptr)
        return false;
    if (bodySize > 0)
        std::memcpy(packet->data, body, bodySize);
    if (mEncryptionOn)
    {
        size_t length = 0;
        if (!mCipher.encryptPacket(packet->data, total, bodySize, length))
        {
            UdpPacket::destroy(packet);
            return false;
        }
    }
    if (mPeer->send(channel, packet) != 0)
    {
        Log::getInstance().printError("Error: peer_send failed.\n");
        UdpPacket::destroy(packet);
        return false;
    }
    mBytesOffered += uint32_t(size);
    mBytesSent += uint32_t(total);
    return true;
}

void PeerSession::queueStatus(INetworkEventQueue& queue, uint32_t type)
{
    NetworkEvent event;
    event.listenerSlot = network_event::STATUS_SLOT;
    event.connectionId = mConnectionId;
    event.type = type;
    event.time = -1;
    queue.queueEvent(std::move(event));
}

void PeerSession::updateTiming(uint32_t echoed, uint32_t peerTime)
{
    uint32_t current = now();
    if (current < echoed)
    {
        Log::getInstance().printWarning(
            "Warning: Received invalid ping response. Received time is smaller than send time.\n");
        return;
    }
    Sample& sample = mSamples[mNextSample];
    sample.roundTripTime = current - echoed;
    sample.offset = int32_t(current / 2 + echoed / 2 - peerTime);
    int best = -1;
    for (uint32_t i = 0; i < TIMING_SAMPLES; ++i)
    {
        uint32_t slot = (mNextSample + TIMING_SAMPLES - i) % TIMING_SAMPLES;
        if (mSamples[slot].roundTripTime == NO_SAMPLE)
            continue;
        if (best < 0 || mSamples[slot].roundTripTime < mSamples[best].roundTripTime)
            best = int(slot);
    }
    mClockOffset = mSamples[best].offset;
    mNextSample = (mNextSample + 1) % TIMING_SAMPLES;
}

bool PeerSession::readPing(const uint8_t*& cursor, const uint8_t* end, std::vector<uint8_t>& reply)
{
    size_t remaining = size_t(end - cursor);
    if (remaining < 2)
        return false;
    if (cursor[0] == KIND_PING && remaining >= 5)
    {
        uint32_t time = get32(cursor + 1);
        cursor += 5;
        reply.push_back(KIND_PONG);
        put32(reply, time);
        put32(reply, now());
        return true;
    }
    if (cursor[0] == KIND_PONG && remaining >= 9)
    {
        uint32_t echoed = get32(cursor + 1);
        uint32_t peerTime = get32(cursor + 5);
        cursor += 9;
        updateTiming(echoed, peerTime);
        return true;
    }
    return false;
}

void PeerSession::failHandshake()
{
    if (mState == State::Disconnected)
        return;
    mState = State::Disconnecting;
    if (mPeer != nullptr)
        mPeer->disconnect(network_event::REASON_HANDSHAKE_FAILED);
    mState = State::HandshakeFailed;
}

void PeerSession::readHandshake(const uint8_t*& cursor, const uint8_t* end, std::vector<uint8_t>& reply,
                                INetworkEventQueue& queue)
{
    if (cursor == end)
        return;
    uint8_t kind = cursor[0];
    size_t remaining = size_t(end - cursor) - 1;
    Log& log = Log::getInstance();
    if (kind == KIND_CHALLENGE)
    {
        if (remaining < session_crypto::PUBLIC_KEY_SIZE)
        {
            log.printError("Error: Invalid challenge packet received.\n");
            cursor = end;
            return;
        }
        const uint8_t* challenge = cursor + 1;
        cursor += 1 + session_crypto::PUBLIC_KEY_SIZE;
        if (mState != State::ResponderReady || mResponderExchange == nullptr)
        {
            log.printError("Error: Unexpected challenge received.\n");
            return;
        }
        reply.push_back(KIND_PING);
        put32(reply, now());
        uint8_t answer[session_crypto::ANSWER_SIZE];
        uint8_t secret[session_crypto::SHARED_SECRET_SIZE];
        if (!mResponderExchange->answerChallenge(challenge, answer, secret))
        {
            log.printError("Error: Invalid challenge received.\n");
            return;
        }
        mCipher.deriveSessionKeys(secret, false);
        std::memset(secret, 0, sizeof(secret));
        reply.push_back(KIND_ANSWER);
        reply.insert(reply.end(), answer, answer + sizeof(answer));
        mState = State::AnswerSent;
    }
    else if (kind == KIND_ANSWER)
    {
        if (remaining < session_crypto::ANSWER_SIZE)
        {
            log.printError("Error: Invalid answer packet received.\n");
            cursor = end;
            return;
        }
        const uint8_t* answer = cursor + 1;
        cursor += 1 + session_crypto::ANSWER_SIZE;
        if (mState != State::ChallengeSent || mInitiatorExchange == nullptr)
        {
            log.printError("Error: Unexpected answer received.\n");
            return;
        }
        uint8_t secret[session_crypto::SHARED_SECRET_SIZE];
        if (!mInitiatorExchange->verifyAnswer(answer, secret))
        {
            queueStatus(queue, network_event::TYPE_RSA_PUBLIC_KEY_MISMATCH);
            failHandshake();
            return;
        }
        mCipher.deriveSessionKeys(secret, true);
        std::memset(secret, 0, sizeof(secret));
        uint8_t proof[session_crypto::PROOF_SIZE];
        mCipher.computeProof(proof);
        reply.push_back(KIND_PROOF);
        reply.insert(reply.end(), proof, proof + sizeof(proof));
        mState = State::Established;
        queueStatus(queue, network_event::TYPE_CONNECTION_REQUEST_ACCEPTED);
    }
    else if (kind == KIND_PROOF)
    {
        if (remaining < session_crypto::PROOF_SIZE)
        {
            log.printError("Error: Invalid proof received.\n");
            cursor = end;
            return;
        }
        const uint8_t* proof = cursor + 1;
        cursor += 1 + session_crypto::PROOF_SIZE;
        if (mState != State::AnswerSent)
        {
            log.printError("Error: Unexpected proof received.\n");
            return;
        }
        uint8_t expected[session_crypto::PROOF_SIZE];
        mCipher.computeProof(expected);
        if (equalInConstantTime(expected, proof, sizeof(expected)))
        {
            mState = State::Established;
            queueStatus(queue, network_event::TYPE_NEW_INCOMING_CONNECTION);
        }
        else
            failHandshake();
    }
}

void PeerSession::receive(uint8_t* data, size_t length, INetworkEventQueue& queue)
{
    Log& log = Log::getInstance();
    const uint8_t* payload = data;
    size_t size = length;
    std::vector<uint8_t> inflated;
    if (mEncryptionOn)
    {
        size_t decrypted = 0;
        if (!mCipher.decryptPacket(data, length, decrypted))
        {
            log.printWarning("Warning: Could not decrypt received packet.\n");
            return;
        }
        size = decrypted;
        if (decrypted >= FRAMED_MINIMUM && decrypted <= FRAMED_MAXIMUM)
        {
            size_t original = size_t(data[0]) | (size_t(data[1]) << 8);
            if (original > decrypted - 2)
            {
                inflated.resize(original);
                if (!uncompressZlib(data + 2, uint32_t(decrypted - 2), inflated.data(), uint32_t(original)))
                {
                    log.printWarning("Warning: Could not decompress received packet.\n");
                    return;
                }
                payload = inflated.data();
                size = original;
            }
            else
            {
                payload = data + 2;
                size = decrypted - 2;
            }
        }
    }

    const uint8_t* cursor = payload;
    const uint8_t* end = payload + size;
    std::vector<uint8_t> reply;
    readPing(cursor, end, reply);
    readPing(cursor, end, reply);
    readHandshake(cursor, end, reply, queue);
    if (mState == State::Disconnecting || mState == State::HandshakeFailed)
        return;
    if (!reply.empty())
        sendBytes(reply.data(), reply.size(), UdpPacket::FLAG_RELIABLE, 0);
    if (mState == State::Established)
        mEncryptionOn = true;
    if (cursor == end)
        return;
    if (mState != State::Established)
    {
        // Bytes before the keys exist are neither encrypted nor authenticated: anyone on the path
        // could have written them, so they are not handed on.
        log.printWarning("Warning: Received user data during handshake.\n");
        return;
    }

    int32_t time = -1;
    if (cursor[0] == KIND_TIME)
    {
        if (end - cursor < 5)
        {
            log.printWarning("Warning: Received packet with invalid app id.\n");
            return;
        }
        time = int32_t(get32(cursor + 1) + uint32_t(mClockOffset));
        cursor += 5;
    }
    if (cursor == end || *cursor < network_event::FIRST_APPLICATION_ID || *cursor > network_event::LAST_APPLICATION_ID)
    {
        log.printWarning("Warning: Received packet with invalid app id.\n");
        return;
    }
    uint8_t applicationId = *cursor++;
    uint32_t rest = uint32_t(end - cursor);
    NetworkEvent event;
    event.listenerSlot = uint32_t(applicationId - network_event::FIRST_APPLICATION_ID);
    event.stream = std::make_unique<BitStream>(rest);
    if (rest > 0)
        event.stream->writeAlignedBytes(cursor, rest);
    event.connectionId = mConnectionId;
    event.type = network_event::TYPE_APPLICATION;
    event.time = time;
    queue.queueEvent(std::move(event));
}

void PeerSession::disconnect(uint32_t reason)
{
    if (mState == State::Disconnected)
        return;
    mState = State::Disconnecting;
    if (reason == network_event::REASON_IMMEDIATE)
    {
        mState = State::Disconnected;
        if (mPeer != nullptr && mPeer->state != UdpPeerState::Free)
            mPeer->disconnectNow(reason);
        return;
    }
    if (mPeer == nullptr)
        return;
    if (reason == network_event::REASON_ORDERLY)
    {
        mPeer->disconnectLater(reason);
        return;
    }
    mPeer->disconnect(reason);
    if (reason == network_event::REASON_SERVER_FULL || reason == network_event::REASON_BANNED)
        mReportDisconnect = false;
    if (reason == network_event::REASON_HANDSHAKE_FAILED)
        mState = State::HandshakeFailed;
}

void PeerSession::handleDisconnected(uint32_t reason, INetworkEventQueue& queue)
{
    if (mState == State::Disconnected)
    {
        Log::getInstance().printError("Error: handleDisconnected called on disconnected peer.\n");
        return;
    }
    State before = mState;
    mState = State::Disconnected;
    switch (reason)
    {
    case network_event::REASON_SERVER_FULL:
        queueStatus(queue, network_event::TYPE_NO_FREE_INCOMING_CONNECTIONS);
        return;
    case network_event::REASON_WRONG_PASSWORD:
        queueStatus(queue, network_event::TYPE_INVALID_PASSWORD);
        break;
    case network_event::REASON_BANNED:
        queueStatus(queue, network_event::TYPE_CONNECTION_BANNED);
        break;
    case network_event::REASON_IMMEDIATE:
        queueStatus(queue, network_event::TYPE_CONNECTION_LOST);
        break;
    default:
        break;
    }
    if (!mReportDisconnect)
        return;
    switch (before)
    {
    case State::ResponderReady:
    case State::AnswerSent:
    case State::Disconnecting:
        queueStatus(queue, network_event::TYPE_DISCONNECTION_NOTIFICATION);
        break;
    case State::Established:
        queueStatus(queue, reason == network_event::REASON_TRANSPORT ? network_event::TYPE_CONNECTION_LOST
                                                                       : network_event::TYPE_DISCONNECTION_NOTIFICATION);
        break;
    default:
        queueStatus(queue, network_event::TYPE_CONNECTION_ATTEMPT_FAILED);
        break;
    }
}

bool readString16(BitStream& stream, std::string& out)
{
    out.clear();
    uint16_t length = 0;
    if (!stream.readUInt16(&length))
        return false;
    // The bytes start at the next byte boundary, also after a length of 0.
    stream.setReadOffset((stream.getReadOffset() + 7) & ~7u);
    if (length == 0)
        return true;
    std::string text(length, '\0');
    if (!stream.readBits(text.data(), uint32_t(length) * 8, true))
        return false;
    out = std::move(text);
    return true;
}

bool writeString16(BitStream& stream, const std::string& text)
{
    if (text.size() > 65535)
        return false;
    uint16_t length = uint16_t(text.size());
    stream.writeBits(&length, 16, true);
    // The bytes start at the next byte boundary.
    stream.setWriteOffset((stream.getWriteOffset() + 7) & ~7u);
    if (length > 0)
        stream.writeBits(text.data(), uint32_t(length) * 8, true);
    return true;
}
