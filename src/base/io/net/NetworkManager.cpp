#include "base/io/net/NetworkManager.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstring>
#include <fstream>
#include <ifaddrs.h>
#include <iterator>
#include <mutex>
#include <netdb.h>
#include <sys/stat.h>

#include "base/io/net/NetworkClock.h"
#include "base/io/net/UdpHost.h"
#include "base/misc/Log.h"
#include "base/misc/Md5Hash.h"
#include "base/platform/Sleep.h"

namespace network_manager_detail
{
constexpr size_t MAXIMUM_PACKET_SIZE = 128u * 1024u * 1024u;
constexpr uint32_t UNCONNECTED_FIRST_TYPE = 26;

std::once_flag gTransportStarted;

struct KeySettings
{
    std::mutex lock;
    std::string publicKeyHex;
    std::string privateKeyFile;
};

KeySettings& keySettings()
{
    static KeySettings settings;
    return settings;
}

uint32_t resolveIPv4(const char* host)
{
    if (host == nullptr || host[0] == '\0')
        return 0;
    in_addr numeric = {};
    if (inet_pton(AF_INET, host, &numeric) == 1)
        return numeric.s_addr;
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &result) != 0 || result == nullptr)
        return 0;
    uint32_t address = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(result);
    return address;
}

// The packet flags of a delivery kind as the script layer numbers them.
uint32_t packetFlagsOf(uint32_t deliveryKind)
{
    switch (deliveryKind)
    {
    case 0:
        return UdpPacket::FLAG_UNSEQUENCED;
    case 2:
    case 3:
    case 4:
        return UdpPacket::FLAG_RELIABLE;
    default:
        return 0;
    }
}

bool parseHex(const std::string& text, uint8_t* out, size_t bytes)
{
    std::string digits;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)))
            digits.push_back(c);
    if (digits.size() != bytes * 2)
        return false;
    for (size_t i = 0; i < bytes; ++i)
    {
        unsigned value = 0;
        for (int k = 0; k < 2; ++k)
        {
            char c = char(std::tolower(static_cast<unsigned char>(digits[i * 2 + size_t(k)])));
            if (c >= '0' && c <= '9')
                value = value * 16 + unsigned(c - '0');
            else if (c >= 'a' && c <= 'f')
                value = value * 16 + unsigned(c - 'a' + 10);
            else
                return false;
        }
        out[i] = uint8_t(value);
    }
    return true;
}
}

using namespace network_manager_detail;

NetworkManager& NetworkManager::getInstance()
{
    static NetworkManager instance;
    return instance;
}

NetworkManager::NetworkManager(IUdpClock* clock, bool useSystemCipher)
    : mClock(clock)
    , mUseSystemCipher(useSystemCipher)
{
    std::call_once(gTransportStarted, [] {
        udp::transportStartup();
        std::atexit(udp::transportCleanup);
    });
    NetworkClock::start();
    mIncomingPasswordHash = passwordHash(nullptr, 0);
    mHoldsPool = EntropyPool::acquire();
}

NetworkManager::~NetworkManager()
{
    if (mThread != nullptr)
    {
        mThread->requestStop();
        mWake.signal();
        mThread->join();
        mThread.reset();
    }
    {
        ScopedLock lock(mLock);
        if (mHost != nullptr)
            UdpHost::destroy(mHost);
        mHost = nullptr;
        mSessionsByPeer.clear();
        mSessionsById.clear();
        mIncomingQueue.clear();
        mDeliveryQueue.clear();
    }
    std::memset(mServerKeyPair, 0, sizeof(mServerKeyPair));
    if (mHoldsPool)
        EntropyPool::release();
}

uint32_t NetworkManager::passwordHash(const uint8_t* password, size_t length)
{
    uint8_t digest[Md5Hash::DIGEST_SIZE];
    static const uint8_t empty = 0;
    Md5Hash::compute(password != nullptr ? password : &empty, length, digest);
    return uint32_t(digest[0]) | (uint32_t(digest[4]) << 8) | (uint32_t(digest[8]) << 16) | (uint32_t(digest[12]) << 24);
}

uint32_t NetworkManager::getNetworkTime() const
{
    return mClock != nullptr ? mClock->now() : NetworkClock::now();
}

void NetworkManager::setServerKeyPair(const uint8_t* keyPair)
{
    ScopedLock lock(mLock);
    if (keyPair == nullptr)
    {
        std::memset(mServerKeyPair, 0, sizeof(mServerKeyPair));
        mHasServerKeyPair = false;
        return;
    }
    std::memcpy(mServerKeyPair, keyPair, sizeof(mServerKeyPair));
    mHasServerKeyPair = true;
}

void NetworkManager::setServerKeySettings(const std::string& publicKeyHex, const std::string& privateKeyFile)
{
    KeySettings& settings = keySettings();
    std::lock_guard<std::mutex> lock(settings.lock);
    settings.publicKeyHex = publicKeyHex;
    settings.privateKeyFile = privateKeyFile;
}

void NetworkManager::refuseAddress(uint32_t ipv4)
{
    ScopedLock lock(mLock);
    mRefusedAddresses.insert(ipv4);
}

void NetworkManager::setIncomingPassword(const std::string& password)
{
    ScopedLock lock(mLock);
    mIncomingPasswordHash = passwordHash(reinterpret_cast<const uint8_t*>(password.data()), password.size());
}

void NetworkManager::setMaximumIncomingConnections(uint16_t limit)
{
    ScopedLock lock(mLock);
    mMaximumIncomingConnections = limit;
}

void NetworkManager::setListener(uint32_t slot, PacketReceivedListener* listener)
{
    if (slot < 3)
        mListeners[slot] = listener;
}

PeerSession* NetworkManager::findSession(uint32_t connectionId)
{
    auto found = mSessionsById.find(connectionId);
    return found != mSessionsById.end() ? found->second.get() : nullptr;
}

void NetworkManager::findLocalAddresses()
{
    // The host name resolves to 127.0.1.1 on Debian, so the interfaces are asked instead.
    uint16_t port = 0;
    uint32_t ignored = 0;
    if (!mHost->socket.getLocalAddress(ignored, port))
        port = 0;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return;
    uint32_t found = 0;
    for (ifaddrs* entry = list; entry != nullptr && found < LOCAL_ADDRESS_COUNT; entry = entry->ifa_next)
    {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        uint32_t address = reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
        if ((ntohl(address) >> 24) == 127)
            continue;
        bool known = false;
        for (uint32_t i = 0; i < found; ++i)
            known = known || mLocalAddresses[i].address == address;
        if (known)
            continue;
        mLocalAddresses[found].address = address;
        mLocalAddresses[found].port = port;
        ++found;
    }
    freeifaddrs(list);
}

bool NetworkManager::startup(uint16_t maxConnections, uint16_t port, const char* bindHost)
{
    Log& log = Log::getInstance();
    if (mHost != nullptr)
    {
        log.printWarning("Warning: Startup called multiple times without calling shutdown.\n");
        return false;
    }
    if (maxConnections > MAXIMUM_CONNECTIONS)
    {
        log.printWarning("Warning: maxConnections is too big. Maximal number of connections allowed: %u.\n",
                         MAXIMUM_CONNECTIONS);
        return false;
    }
    if (!mHasServerKeyPair)
    {
        std::string publicKeyHex;
        std::string privateKeyFile;
        {
            KeySettings& settings = keySettings();
            std::lock_guard<std::mutex> lock(settings.lock);
            publicKeyHex = settings.publicKeyHex;
            privateKeyFile = settings.privateKeyFile;
        }
        uint8_t keyPair[SERVER_KEY_PAIR_SIZE];
        if (!publicKeyHex.empty() && !privateKeyFile.empty() && loadServerKeyPair(publicKeyHex, privateKeyFile, keyPair))
            setServerKeyPair(keyPair);
        std::memset(keyPair, 0, sizeof(keyPair));
    }
    mServiceWait = 10;
    {
        ScopedLock lock(mLock);
        UdpAddress address;
        address.host = resolveIPv4(bindHost);
        address.port = port;
        mHost = UdpHost::create(&address, maxConnections, mClock);
        if (mHost == nullptr)
            return false;
        mHost->maximumPacketSize = MAXIMUM_PACKET_SIZE;
        mHost->maximumWaitingData = MAXIMUM_PACKET_SIZE;
        mHost->setIntercept(interceptUnconnected, this);
        findLocalAddresses();
    }
    mThread = std::make_unique<Thread>();
    mThread->start(networkThread, this, Thread::NO_AFFINITY, "Vantor NetworkManager", 2, 512 * 1024);
    return true;
}

int NetworkManager::networkThread(void* data, const std::atomic<bool>* stopRequested)
{
    auto* manager = static_cast<NetworkManager*>(data);
    manager->mLock.enter();
    while (!stopRequested->load() && manager->mHost != nullptr)
    {
        UdpHost* host = manager->mHost;
        host->service();
        UdpEvent event;
        while (host->nextEvent(event) == 1)
        {
            switch (event.kind)
            {
            case UdpEventKind::Connect:
                manager->handleConnect(event.peer, event.data);
                break;
            case UdpEventKind::Disconnect:
            {
                auto found = manager->mSessionsByPeer.find(event.peer);
                if (found == manager->mSessionsByPeer.end() || found->second->getPeer() != event.peer)
                {
                    Log::getInstance().printWarning("Warning: Received disconnect from unknown client.\n");
                    break;
                }
                PeerSession* session = found->second;
                session->handleDisconnected(event.data, *manager);
                manager->removeSession(session);
                break;
            }
            case UdpEventKind::Receive:
            {
                auto found = manager->mSessionsByPeer.find(event.peer);
                if (found == manager->mSessionsByPeer.end() || found->second->getPeer() != event.peer)
                    Log::getInstance().printWarning("Warning: Received packet from unknown peer.\n");
                else
                    found->second->receive(event.packet->data, event.packet->dataLength, *manager);
                UdpPacket::destroy(event.packet);
                break;
            }
            default:
                break;
            }
        }
        manager->mLock.leave();
        manager->mWake.wait(manager->mServiceWait);
        manager->mLock.enter();
    }
    manager->mLock.leave();
    return 0;
}

void NetworkManager::removeSession(PeerSession* session)
{
    auto byPeer = mSessionsByPeer.find(session->getPeer());
    if (byPeer != mSessionsByPeer.end() && byPeer->second == session)
        mSessionsByPeer.erase(byPeer);
    mSessionsById.erase(session->getConnectionId());
}

void NetworkManager::handleConnect(UdpPeer* peer, uint32_t connectData)
{
    auto existing = mSessionsByPeer.find(peer);
    if (existing != mSessionsByPeer.end())
    {
        PeerSession* session = existing->second;
        if (session->getPeer() == peer && session->getState() == PeerSession::State::InitiatorWaiting)
        {
            session->startHandshake();
            mWake.signal();
            return;
        }
        session->disconnect(network_event::REASON_IMMEDIATE);
        NetworkEvent lost;
        lost.listenerSlot = network_event::STATUS_SLOT;
        lost.connectionId = session->getConnectionId();
        lost.type = network_event::TYPE_CONNECTION_LOST;
        queueEvent(std::move(lost));
        removeSession(session);
    }

    auto session = std::make_unique<PeerSession>(peer, mUseSystemCipher);
    if (mRefusedAddresses.count(peer->address.host) != 0)
    {
        session->disconnect(network_event::REASON_BANNED);
        return;
    }
    if (!mHasServerKeyPair)
    {
        if (!mMissingKeyPairLogged)
        {
            Log::getInstance().printError("Error: No server key pair is set; incoming connections are closed.\n");
            mMissingKeyPairLogged = true;
        }
        session->disconnect(network_event::REASON_IMMEDIATE);
        return;
    }
    if (!session->setupResponder(mServerKeyPair, mServerKeyPair + session_crypto::PUBLIC_KEY_SIZE))
    {
        session->disconnect(network_event::REASON_IMMEDIATE);
        return;
    }
    if (connectData != mIncomingPasswordHash)
        session->disconnect(network_event::REASON_WRONG_PASSWORD);
    else if (mSessionsById.size() >= mMaximumIncomingConnections)
        session->disconnect(network_event::REASON_SERVER_FULL);
    uint32_t id = ++mLastConnectionId;
    session->setConnectionId(id);
    mSessionsByPeer[peer] = session.get();
    mSessionsById[id] = std::move(session);
}

bool NetworkManager::connect(NetworkAddress address, const uint8_t* serverPublicKey, const uint8_t* password,
                             size_t passwordLength, const RouteTag* routeTag, uint32_t& connectionId)
{
    if (mHost == nullptr)
        return false;
    Log& log = Log::getInstance();
    ScopedLock lock(mLock);
    UdpAddress target;
    target.host = uint32_t(address);
    target.port = uint16_t(address >> 32);
    for (const auto& [id, session] : mSessionsById)
    {
        UdpPeer* peer = session->getPeer();
        if (peer == nullptr || !(peer->address == target))
            continue;
        if (!peer->sameRouteTag(routeTag != nullptr ? routeTag->bytes : nullptr))
            continue;
        connectionId = id;
        log.printWarning("Warning: Already connected to host.\n");
        return false;
    }
    auto session = std::make_unique<PeerSession>(nullptr, mUseSystemCipher);
    if (!session->hasRandom() || serverPublicKey == nullptr ||
        !session->setupInitiator(serverPublicKey, session_crypto::PUBLIC_KEY_SIZE))
    {
        log.printWarning("Warning: Invalid connection data.\n");
        return false;
    }
    UdpPeer* peer = mHost->connect(target, passwordHash(password, passwordLength), routeTag);
    if (peer == nullptr)
    {
        log.printWarning("Warning: Host connect failed\n");
        return false;
    }
    session->setPeer(peer);
    uint32_t id = ++mLastConnectionId;
    session->setConnectionId(id);
    connectionId = id;
    mSessionsByPeer[peer] = session.get();
    mSessionsById[id] = std::move(session);
    mWake.signal();
    return true;
}

void NetworkManager::disconnect(uint32_t connectionId, bool graceful)
{
    {
        ScopedLock lock(mLock);
        PeerSession* session = findSession(connectionId);
        if (session == nullptr)
        {
            Log::getInstance().printWarning("Warning: Disconnecting from unknown target.\n");
            return;
        }
        if (graceful)
        {
            if (session->getState() != PeerSession::State::Disconnected)
                session->disconnect(network_event::REASON_ORDERLY);
        }
        else
        {
            session->disconnect(network_event::REASON_IMMEDIATE);
            removeSession(session);
        }
    }
    mWake.signal();
}

void NetworkManager::shutdown(uint32_t waitMilliseconds)
{
    if (mHost == nullptr)
        return;
    if (mThread != nullptr)
    {
        mThread->requestStop();
        mWake.signal();
        mThread->join();
        mThread.reset();
    }
    for (auto& [id, session] : mSessionsById)
        if (waitMilliseconds != 0 && session->getState() != PeerSession::State::Disconnected)
            session->disconnect(network_event::REASON_ORDERLY);
    mSessionsById.clear();
    mSessionsByPeer.clear();
    if (waitMilliseconds != 0)
    {
        uint32_t start = getNetworkTime();
        do
        {
            mHost->service();
            if (mHost->connectedPeers == 0)
                break;
            sleepMicroseconds(1000);
        } while (getNetworkTime() - start < waitMilliseconds);
    }
    mIncomingQueue.clear();
    mQueuedUnconnected = 0;
    // The event in delivery stays: its listener is still reading it.
    for (size_t i = 0; i < mDeliveryQueue.size(); ++i)
        if (int32_t(i) != mDeliveringIndex)
            mDeliveryQueue[i].stream.reset();
    if (mDeliveringIndex < 0)
        mDeliveryQueue.clear();
    else
        mDeliveryCleared = true;
    UdpHost::destroy(mHost);
    mHost = nullptr;
}

bool NetworkManager::send(uint32_t connectionId, const BitStream& message, uint32_t deliveryKind, int8_t channel)
{
    ScopedLock lock(mLock);
    PeerSession* session = findSession(connectionId);
    if (session == nullptr)
    {
        Log::getInstance().printWarning("Warning: Send called with unknown target address.\n");
        return false;
    }
    return session->send(message, packetFlagsOf(deliveryKind), uint8_t(channel));
}

bool NetworkManager::sendUnconnected(NetworkAddress address, const BitStream& payload, uint32_t kind)
{
    uint32_t size = payload.getNumBytesWritten();
    if (size >= MAXIMUM_UNCONNECTED_PAYLOAD)
        return false;
    ScopedLock lock(mLock);
    if (mHost == nullptr)
        return false;
    std::vector<uint8_t> datagram(2 + size);
    udp::write16(datagram.data(), uint16_t(0x1FFF | ((kind & 3) << 13)));
    if (size > 0)
        std::memcpy(datagram.data() + 2, payload.getData(), size);
    int32_t sent = mHost->socket.sendTo(datagram.data(), uint32_t(datagram.size()), uint32_t(address),
                                        uint16_t(address >> 32));
    if (sent == INetSocket::WOULD_BLOCK)
        return true;
    if (sent < 0)
    {
        Log::getInstance().printWarning("Warning: Host send unconnected failed.\n");
        return false;
    }
    return true;
}

std::unique_ptr<BitStream> NetworkManager::createMessageStream(uint32_t applicationSlot, bool withTimeStamp)
{
    auto stream = std::make_unique<BitStream>(512);
    if (withTimeStamp)
    {
        uint8_t kind = PeerSession::KIND_TIME;
        uint32_t time = getNetworkTime();
        stream->writeAlignedBytes(&kind, 1);
        stream->writeAlignedBytes(&time, 4);
    }
    uint8_t id = uint8_t(network_event::FIRST_APPLICATION_ID + applicationSlot);
    stream->writeAlignedBytes(&id, 1);
    return stream;
}

int NetworkManager::interceptUnconnected(UdpHost* host, void* context)
{
    auto* manager = static_cast<NetworkManager*>(context);
    size_t length = host->receivedDataLength;
    const uint8_t* data = host->receivedData;
    if (length < 2)
        return 0;
    uint16_t header = udp::read16(data);
    uint32_t kind = (header >> 13) & 3;
    if ((header & 0x1FFF) != 0x1FFF || (header & 0x8000) != 0 || kind == 3)
        return 0;
    if (length < 3 || length > 65536)
        return 0;
    uint32_t slot = uint32_t(data[2]) - network_event::FIRST_APPLICATION_ID;
    if (slot > 3)
    {
        Log::getInstance().printWarning("Warning: Received unconnected packet with invalid app id.\n");
        return 0;
    }
    if (manager->mQueuedUnconnected >= MAXIMUM_QUEUED_UNCONNECTED)
        return 1;
    NetworkEvent event;
    event.listenerSlot = slot;
    event.stream = std::make_unique<BitStream>(uint32_t(length - 3));
    if (length > 3)
        event.stream->writeAlignedBytes(data + 3, uint32_t(length - 3));
    event.connectionId = network_event::NO_CONNECTION;
    event.senderAddress = host->receivedAddress.host;
    event.senderPort = host->receivedAddress.port;
    event.type = UNCONNECTED_FIRST_TYPE + kind;
    event.time = int32_t(manager->getNetworkTime());
    ++manager->mQueuedUnconnected;
    manager->mIncomingQueue.push_back(std::move(event));
    return 1;
}

void NetworkManager::queueEvent(NetworkEvent event)
{
    mIncomingQueue.push_back(std::move(event));
}

void NetworkManager::deliverEvents()
{
    if (!mEventProcessingEnabled || mDeliveringIndex >= 0)
        return;
    {
        ScopedLock lock(mLock);
        mDeliveryQueue = std::move(mIncomingQueue);
        mIncomingQueue.clear();
        mQueuedUnconnected = 0;
    }
    mDeliveryCleared = false;
    for (size_t i = 0; i < mDeliveryQueue.size() && !mDeliveryCleared; ++i)
    {
        mDeliveringIndex = int32_t(i);
        const NetworkEvent& event = mDeliveryQueue[i];
        if (event.listenerSlot < 3)
        {
            if (mListeners[event.listenerSlot] != nullptr)
                mListeners[event.listenerSlot]->onPacketReceived(event);
        }
        else
        {
            // Connection states reach the master-server client first, then the scripts.
            bool consumed = mListeners[0] != nullptr && mListeners[0]->onPacketReceived(event);
            if (!consumed && mListeners[2] != nullptr)
                mListeners[2]->onPacketReceived(event);
        }
        mDeliveryQueue[i].stream.reset();
    }
    mDeliveringIndex = -1;
    mDeliveryQueue.clear();
    mDeliveryCleared = false;
}

bool loadServerKeyPair(const std::string& publicKeyHex, const std::string& privateKeyFile, uint8_t* keyPair96)
{
    Log& log = Log::getInstance();
    if (!parseHex(publicKeyHex, keyPair96, session_crypto::PUBLIC_KEY_SIZE))
    {
        log.printError("Error: The server public key setting is not 128 hex digits.\n");
        return false;
    }
    struct stat info = {};
    if (stat(privateKeyFile.c_str(), &info) != 0)
    {
        log.printError("Error: Cannot read the server key file '%s'.\n", privateKeyFile.c_str());
        return false;
    }
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
    {
        log.printError("Error: The server key file '%s' may be read by others; it is refused (it must have mode 0600).\n",
                       privateKeyFile.c_str());
        return false;
    }
    std::ifstream file(privateKeyFile, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    bool ok = file.good() || file.eof();
    ok = ok && parseHex(text, keyPair96 + session_crypto::PUBLIC_KEY_SIZE, session_crypto::PRIVATE_KEY_SIZE);
    std::fill(text.begin(), text.end(), '\0');
    if (!ok)
    {
        std::memset(keyPair96, 0, NetworkManager::SERVER_KEY_PAIR_SIZE);
        log.printError("Error: The server key file '%s' does not hold a private key of 64 hex digits.\n",
                       privateKeyFile.c_str());
        return false;
    }
    return true;
}
