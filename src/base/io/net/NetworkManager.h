#pragma once
// The process's multiplayer layer: owns the datagram transport host, one encrypted session per
// connection and the thread "Vantor NetworkManager" that services the host. It hands out
// connection ids, admits or refuses incoming connections (password, refused addresses, limit),
// sends messages and unconnected datagrams, and queues everything that arrives as NetworkEvents
// that the main thread's delivery step hands to the packet listeners.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/io/net/NetworkEvent.h"
#include "base/io/net/PeerSession.h"
#include "base/misc/CriticalSection.h"
#include "base/misc/Event.h"
#include "base/misc/Thread.h"

struct UdpHost;
struct UdpPeer;
struct RouteTag;
class IUdpClock;

// An IPv4 address (network order) in bits 0-31 and a port (host order) in bits 32-47.
using NetworkAddress = uint64_t;
inline NetworkAddress makeNetworkAddress(uint32_t ipv4, uint16_t port)
{
    return uint64_t(ipv4) | (uint64_t(port) << 32);
}

class NetworkManager final : public INetworkEventQueue
{
public:
    class PacketReceivedListener
    {
    public:
        virtual ~PacketReceivedListener() = default;
        // True when the listener consumed the event.
        virtual bool onPacketReceived(const NetworkEvent& event) = 0;
    };

    static constexpr uint32_t MAXIMUM_CONNECTIONS = 8190;
    static constexpr uint32_t MAXIMUM_UNCONNECTED_PAYLOAD = 10000;
    // Unconnected datagrams come from anyone: beyond this many waiting events they are dropped
    // until the main thread has taken the queue.
    static constexpr size_t MAXIMUM_QUEUED_UNCONNECTED = 4096;
    static constexpr uint32_t SERVER_KEY_PAIR_SIZE = 96;
    static constexpr uint32_t LOCAL_ADDRESS_COUNT = 4;

    struct LocalAddress
    {
        uint32_t address = 0xFFFFFFFFu;
        uint16_t port = 0xFFFF;
    };

    // The process's manager, made on first use.
    static NetworkManager& getInstance();
    // A manager of its own (tests run two in one process); clock null reads the network time.
    explicit NetworkManager(IUdpClock* clock = nullptr, bool useSystemCipher = true);
    ~NetworkManager() override;
    NetworkManager(const NetworkManager&) = delete;
    NetworkManager& operator=(const NetworkManager&) = delete;

    bool startup(uint16_t maxConnections, uint16_t port, const char* bindHost);
    bool connect(NetworkAddress address, const uint8_t* serverPublicKey, const uint8_t* password, size_t passwordLength,
                 const RouteTag* routeTag, uint32_t& connectionId);
    void disconnect(uint32_t connectionId, bool graceful);
    void shutdown(uint32_t waitMilliseconds);
    bool send(uint32_t connectionId, const BitStream& message, uint32_t deliveryKind, int8_t channel);
    bool sendUnconnected(NetworkAddress address, const BitStream& payload, uint32_t kind);
    std::unique_ptr<BitStream> createMessageStream(uint32_t applicationSlot, bool withTimeStamp);
    void setIncomingPassword(const std::string& password);
    void setMaximumIncomingConnections(uint16_t limit);
    void setEventProcessingEnabled(bool enabled) { mEventProcessingEnabled = enabled; }
    uint32_t getNetworkTime() const;
    void setListener(uint32_t slot, PacketReceivedListener* listener);
    // Callers hold getLock() while they use the session.
    PeerSession* findSession(uint32_t connectionId);
    CriticalSection& getLock() { return mLock; }
    // The static key pair of incoming sessions: 64-byte public key, then 32-byte private key.
    void setServerKeyPair(const uint8_t* keyPair);
    // The deployment's settings of the key pair (public key as 128 hex digits, the file of the
    // private key); start-up loads them when no key pair was set directly. Empty by default.
    static void setServerKeySettings(const std::string& publicKeyHex, const std::string& privateKeyFile);
    void refuseAddress(uint32_t ipv4);
    void wake() { mWake.signal(); }

    // The main thread's delivery: takes the incoming queue, hands each event to its listener
    // without the lock held and frees the streams afterwards. Nothing while processing is off.
    void deliverEvents();

    // Runs under the lock on the network thread (sessions and the intercept).
    void queueEvent(NetworkEvent event) override;

    bool isStarted() const { return mHost != nullptr; }
    UdpHost* getHost() const { return mHost; }
    const LocalAddress* getLocalAddresses() const { return mLocalAddresses; }
    size_t getSessionCount() const { return mSessionsById.size(); }

    // The folded MD5 of a password: digest bytes 0, 4, 8 and 12, low byte first.
    static uint32_t passwordHash(const uint8_t* password, size_t length);

private:
    static int networkThread(void* data, const std::atomic<bool>* stopRequested);
    static int interceptUnconnected(UdpHost* host, void* context);
    void handleConnect(UdpPeer* peer, uint32_t connectData);
    void removeSession(PeerSession* session);
    void findLocalAddresses();

    IUdpClock* mClock = nullptr;
    bool mUseSystemCipher = true;
    UdpHost* mHost = nullptr;
    std::map<uint32_t, std::unique_ptr<PeerSession>> mSessionsById;
    std::map<UdpPeer*, PeerSession*> mSessionsByPeer;
    uint32_t mLastConnectionId = 0;
    std::set<uint32_t> mRefusedAddresses;
    uint32_t mIncomingPasswordHash = 0;
    uint32_t mMaximumIncomingConnections = 0;
    uint32_t mServiceWait = 10;
    std::unique_ptr<Thread> mThread;
    CriticalSection mLock;
    Event mWake;
    int32_t mDeliveringIndex = -1;
    bool mDeliveryCleared = false;
    std::vector<NetworkEvent> mDeliveryQueue;
    std::vector<NetworkEvent> mIncomingQueue;
    size_t mQueuedUnconnected = 0;
    LocalAddress mLocalAddresses[LOCAL_ADDRESS_COUNT];
    uint8_t mServerKeyPair[SERVER_KEY_PAIR_SIZE] = {};
    bool mHasServerKeyPair = false;
    bool mMissingKeyPairLogged = false;
    bool mEventProcessingEnabled = true;
    bool mHoldsPool = false;
    PacketReceivedListener* mListeners[3] = {};
};

// Reads the server key pair of a deployment: the public key as 128 hex digits, the private key
// as 64 hex digits from a file that only its owner may read. False with an error naming the file
// (never the key) otherwise.
bool loadServerKeyPair(const std::string& publicKeyHex, const std::string& privateKeyFile, uint8_t* keyPair96);
