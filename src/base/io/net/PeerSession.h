#pragma once
// The encrypted session on one transport connection: a three-message key exchange that proves the
// responder's static key, then compressed and encrypted application messages; ping and pong
// messages give the round-trip time and the clock offset that converts the peer's time stamps.
// Used by the network manager's thread and by callers holding its lock; it takes no lock itself.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/io/net/NetworkEvent.h"
#include "base/io/net/SessionCrypto.h"

struct UdpPeer;
class BitStream;

class PeerSession
{
public:
    enum class State : uint32_t
    {
        Created = 0,
        InitiatorWaiting = 1,
        ResponderReady = 2,
        ChallengeSent = 3,
        AnswerSent = 4,
        Established = 5,
        Disconnecting = 6,
        Disconnected = 7,
        HandshakeFailed = 8,
    };

    static constexpr uint8_t KIND_TIME = 25;
    static constexpr uint8_t KIND_PING = 29;
    static constexpr uint8_t KIND_PONG = 30;
    static constexpr uint8_t KIND_CHALLENGE = 31;
    static constexpr uint8_t KIND_ANSWER = 32;
    static constexpr uint8_t KIND_PROOF = 33;
    static constexpr uint32_t TIMING_SAMPLES = 8;
    static constexpr uint32_t NO_SAMPLE = 0xFFFFFFFFu;

    explicit PeerSession(UdpPeer* peer, bool useSystemCipher = true);
    ~PeerSession();
    PeerSession(const PeerSession&) = delete;
    PeerSession& operator=(const PeerSession&) = delete;

    // The side that connects, knowing the responder's 64-byte static public key; false for a key
    // of another size or without a random generator.
    bool setupInitiator(const uint8_t* responderPublicKey, size_t size);
    bool setupResponder(const uint8_t* staticPublicKey, const uint8_t* staticPrivateKey);
    // The initiator's first message once the transport reports the connection.
    void startHandshake();

    // Frames, encrypts (once established) and sends the written bytes of the stream.
    bool send(const BitStream& stream, uint32_t packetFlags, uint8_t channel);
    bool sendBytes(const uint8_t* data, size_t size, uint32_t packetFlags, uint8_t channel);
    // One received transport payload; decrypted in place.
    void receive(uint8_t* data, size_t length, INetworkEventQueue& queue);
    void disconnect(uint32_t reason);
    void handleDisconnected(uint32_t reason, INetworkEventQueue& queue);

    State getState() const { return mState; }
    bool isEncryptionOn() const { return mEncryptionOn; }
    bool hasRandom() const { return mRandom != nullptr; }
    UdpPeer* getPeer() const { return mPeer; }
    void setPeer(UdpPeer* peer) { mPeer = peer; }
    uint32_t getConnectionId() const { return mConnectionId; }
    void setConnectionId(uint32_t id) { mConnectionId = id; }
    int32_t getClockOffset() const { return mClockOffset; }
    uint32_t getBytesOffered() const { return mBytesOffered; }
    uint32_t getBytesSent() const { return mBytesSent; }
    bool reportsDisconnect() const { return mReportDisconnect; }
    uint32_t getSampleRoundTripTime(uint32_t slot) const { return mSamples[slot % TIMING_SAMPLES].roundTripTime; }
    // Records one ping answer: e echoed (our send time), p the peer's time.
    void updateTiming(uint32_t echoed, uint32_t peerTime);
    SessionCipher& getCipher() { return mCipher; }

private:
    uint32_t now() const;
    void queueStatus(INetworkEventQueue& queue, uint32_t type);
    bool readPing(const uint8_t*& cursor, const uint8_t* end, std::vector<uint8_t>& reply);
    void readHandshake(const uint8_t*& cursor, const uint8_t* end, std::vector<uint8_t>& reply,
                       INetworkEventQueue& queue);
    void failHandshake();

    struct Sample
    {
        uint32_t roundTripTime = NO_SAMPLE;
        int32_t offset = 0;
    };

    UdpPeer* mPeer = nullptr;
    State mState = State::Created;
    bool mReportDisconnect = true;
    std::unique_ptr<SessionKeyExchange> mInitiatorExchange;
    std::unique_ptr<SessionKeyExchange> mResponderExchange;
    SessionCipher mCipher;
    std::unique_ptr<SessionRandom> mRandom;
    bool mEncryptionOn = false;
    std::vector<uint8_t> mCompressionBuffer;
    uint32_t mBytesOffered = 0;
    uint32_t mBytesSent = 0;
    int32_t mClockOffset = 0;
    Sample mSamples[TIMING_SAMPLES];
    uint32_t mNextSample = 0;
    uint32_t mConnectionId = network_event::NO_CONNECTION;
};

// Length-prefixed strings of session and master-server messages: a u16 little-endian length, then
// the bytes from the next byte boundary.
bool readString16(BitStream& stream, std::string& out);
bool writeString16(BitStream& stream, const std::string& text);
