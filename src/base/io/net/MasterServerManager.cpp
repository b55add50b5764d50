#include "base/io/net/MasterServerManager.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <netdb.h>

#include "base/io/net/BlockedUserManager.h"
#include "base/misc/Log.h"
#include "base/misc/PCGRand.h"
#include "base/platform/PerformanceCounter.h"

namespace master_server_detail
{
struct DeploymentSettings
{
    std::string masterHosts[2];
    std::string backServerKeyHex;
};

DeploymentSettings& deploymentSettings()
{
    static DeploymentSettings settings;
    return settings;
}

MasterServerManager::ScriptSink* gDefaultSink = nullptr;
MasterServerManager::DebuggerControl* gDefaultDebugger = nullptr;

bool parseHexKey(const std::string& hex, uint8_t* out, size_t size)
{
    if (hex.size() != size * 2)
        return false;
    for (size_t i = 0; i < size; ++i)
    {
        unsigned value = 0;
        for (int half = 0; half < 2; ++half)
        {
            char c = hex[i * 2 + half];
            unsigned digit;
            if (c >= '0' && c <= '9')
                digit = unsigned(c - '0');
            else if (c >= 'a' && c <= 'f')
                digit = unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                digit = unsigned(c - 'A' + 10);
            else
                return false;
            value = value * 16 + digit;
        }
        out[i] = uint8_t(value);
    }
    return true;
}

std::string hexDigest(const uint8_t* digest)
{
    static const char* digits = "0123456789abcdef";
    std::string text(32, '0');
    for (int i = 0; i < 16; ++i)
    {
        text[i * 2] = digits[digest[i] >> 4];
        text[i * 2 + 1] = digits[digest[i] & 15];
    }
    return text;
}

void writeU8(BitStream& stream, uint8_t value)
{
    stream.writeBits(&value, 8, true);
}

void writeU16(BitStream& stream, uint16_t value)
{
    stream.writeBits(&value, 16, true);
}

void writeU32(BitStream& stream, uint32_t value)
{
    stream.writeBits(&value, 32, true);
}

void writeU64(BitStream& stream, uint64_t value)
{
    stream.writeBits(&value, 64, true);
}

void writeFlag(BitStream& stream, bool value)
{
    uint8_t bit = value ? 1 : 0;
    stream.writeBits(&bit, 1, true);
}

bool readFlag(BitStream& stream, bool& value)
{
    uint8_t bit = 0;
    if (!stream.readBool(&bit))
        return false;
    value = bit != 0;
    return true;
}

// The IPv4-mapped form ::ffff:a.b.c.d of an address in network order.
void mapAddress(uint32_t ipv4, uint8_t* mapped)
{
    std::memset(mapped, 0, 16);
    mapped[10] = 0xFF;
    mapped[11] = 0xFF;
    std::memcpy(mapped + 12, &ipv4, 4);
}

bool unmapAddress(const uint8_t* mapped, uint32_t& ipv4)
{
    static const uint8_t prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::memcmp(mapped, prefix, 12) != 0)
        return false;
    std::memcpy(&ipv4, mapped + 12, 4);
    return true;
}
} // namespace master_server_detail

using namespace master_server_detail;

const uint8_t MasterServerManager::DEBUGGABLE_MARKER[16] = {0x56, 0x54, 0x4E, 0x52, 0x2D, 0x44, 0x45, 0x42,
                                                            0x55, 0x47, 0x47, 0x41, 0x42, 0x4C, 0x45, 0x01};
const char* const MasterServerManager::NOT_DEBUGGABLE_DIGEST_TEXT = "00000000000000000000000000000000";

MasterServerManager::Argument MasterServerManager::Argument::ofInt(int32_t value)
{
    Argument argument;
    argument.kind = INT;
    argument.intValue = value;
    return argument;
}

MasterServerManager::Argument MasterServerManager::Argument::ofBool(bool value)
{
    Argument argument;
    argument.kind = BOOL;
    argument.boolValue = value;
    return argument;
}

MasterServerManager::Argument MasterServerManager::Argument::ofString(const std::string& value)
{
    Argument argument;
    argument.kind = STRING;
    argument.text = value;
    return argument;
}

MasterServerManager::Argument MasterServerManager::Argument::ofStrings(std::vector<std::string> values)
{
    Argument argument;
    argument.kind = STRING_ARRAY;
    argument.texts = std::move(values);
    return argument;
}

MasterServerManager::Argument MasterServerManager::Argument::ofBytes(const uint8_t* bytes, size_t size)
{
    Argument argument;
    argument.kind = BYTE_ARRAY;
    argument.text.assign(reinterpret_cast<const char*>(bytes), size);
    return argument;
}

MasterServerManager& MasterServerManager::getInstance()
{
    static MasterServerManager instance(NetworkManager::getInstance());
    return instance;
}

void MasterServerManager::setDefaultServices(ScriptSink* sink, DebuggerControl* control)
{
    gDefaultSink = sink;
    gDefaultDebugger = control;
}

MasterServerManager::MasterServerManager(NetworkManager& network)
    : mNetwork(network), mScriptSink(gDefaultSink), mDebugger(gDefaultDebugger)
{
    // The ping tokens: a generator seeded once from the performance counter, and a counter that
    // starts at the counter's low bits, so tokens of one run never repeat within 65,536 groups.
    uint64_t counter = queryPerformanceCounter();
    mPcgState = PCGRand::seedState(counter);
    mTokenCounter = uint16_t(counter);
    const DeploymentSettings& settings = deploymentSettings();
    if (!settings.backServerKeyHex.empty())
        parseHexKey(settings.backServerKeyHex, mBackServerKey, sizeof(mBackServerKey));
}

MasterServerManager::~MasterServerManager() = default;

void MasterServerManager::setDeploymentSettings(const std::string& masterHost1, const std::string& masterHost2,
                                                const std::string& backServerPublicKeyHex)
{
    DeploymentSettings& settings = deploymentSettings();
    settings.masterHosts[0] = masterHost1;
    settings.masterHosts[1] = masterHost2;
    settings.backServerKeyHex = backServerPublicKeyHex;
}

void MasterServerManager::setBackServerPublicKey(const uint8_t* publicKey64)
{
    std::memcpy(mBackServerKey, publicKey64, sizeof(mBackServerKey));
}

void MasterServerManager::setCallbackName(Callback callback, const std::string& functionName)
{
    if (callback < CALLBACK_COUNT)
        mCallbackNames[callback] = functionName;
}

void MasterServerManager::startHosting(const HostDescription& description)
{
    mHost = description;
    mHosting = true;
    sendHostRegistration();
}

uint32_t MasterServerManager::now() const
{
    return mClock ? mClock() : mNetwork.getNetworkTime();
}

void MasterServerManager::callback(Callback which, std::vector<Argument> arguments, ScriptReference* target)
{
    if (mScriptSink == nullptr || mCallbackNames[which].empty())
        return;
    mScriptSink->callScript(mCallbackNames[which], target != nullptr ? target : mScriptTarget, arguments);
}

void MasterServerManager::connectionResult(int32_t code)
{
    callback(CALLBACK_CONNECTION_RESULT, {Argument::ofInt(code)});
}

bool MasterServerManager::multiplayerDisabled() const
{
    return mDebugger != nullptr && mDebugger->isMultiplayerDisabled();
}

bool MasterServerManager::debuggableGame() const
{
    return mDebugger != nullptr && mDebugger->isDebuggableGame();
}

void MasterServerManager::writeAddress(BitStream& stream, uint32_t ipv4)
{
    writeU32(stream, ~__builtin_bswap32(ipv4));
}

bool MasterServerManager::readAddress(BitStream& stream, uint32_t& ipv4)
{
    uint32_t value = 0;
    if (!stream.readUInt32(&value))
        return false;
    ipv4 = __builtin_bswap32(~value);
    return true;
}

void MasterServerManager::writeBitsValue(BitStream& stream, uint32_t value, uint32_t bits)
{
    uint8_t small = uint8_t(value & ((1u << bits) - 1));
    stream.writeBits(&small, bits, true);
}

bool MasterServerManager::readBitsValue(BitStream& stream, uint32_t& value, uint32_t bits)
{
    uint8_t small = 0;
    if (!stream.readBits(&small, bits, true))
        return false;
    value = small;
    return true;
}

std::unique_ptr<BitStream> MasterServerManager::message(uint8_t id)
{
    std::unique_ptr<BitStream> stream = mNetwork.createMessageStream(APPLICATION_SLOT, true);
    writeU8(*stream, id);
    return stream;
}

bool MasterServerManager::sendMessage(const BitStream& stream)
{
    return mNetwork.send(mConnectionId, stream, 3, 0);
}

void MasterServerManager::requestPlatformUserId()
{
    // Nothing here stands for a platform account: the request completes at once with an empty id.
    mPlatformRequestPending = false;
    mPlatformUserIdKnown = true;
}

void MasterServerManager::sendHello()
{
    std::unique_ptr<BitStream> hello = message(MSG_HELLO);
    writeU32(*hello, PRODUCT_ID);
    writeU32(*hello, mIdentity.clientNumber);
    writeU8(*hello, mIdentity.platformKind);
    if (mIdentity.platformKind == 1)
    {
        uint8_t raw[8] = {};
        std::memcpy(raw, mIdentity.platformUserId.data(), std::min<size_t>(8, mIdentity.platformUserId.size()));
        writeU16(*hello, 8);
        hello->writeAlignedBytes(raw, 8);
    }
    else
    {
        writeString16(*hello, mIdentity.platformUserId);
    }
    writeString16(*hello, mIdentity.clientText);
    writeBitsValue(*hello, 1, 5);
    writeBitsValue(*hello, mIdentity.clientValue, 5);
    writeU32(*hello, uint32_t(mIdentity.entries.size()));
    for (const HelloEntry& entry : mIdentity.entries)
    {
        writeU32(*hello, entry.a);
        writeU8(*hello, entry.b);
        writeU64(*hello, entry.c);
    }
    const NetworkManager::LocalAddress* local = mNetwork.getLocalAddresses();
    for (uint32_t i = 0; i < NetworkManager::LOCAL_ADDRESS_COUNT; ++i)
    {
        writeAddress(*hello, local[i].address);
        writeU16(*hello, local[i].port);
    }
    sendMessage(*hello);
}

bool MasterServerManager::openConnection(NetworkAddress address)
{
    mNetwork.setListener(APPLICATION_SLOT, this);
    uint32_t id = 0;
    uint8_t noPassword = 0;
    if (!mNetwork.connect(address, mBackServerKey, &noPassword, 0, nullptr, id))
        return false;
    mConnectionOpen = true;
    mConnectionId = id;
    return true;
}

bool MasterServerManager::connectToMasterServer(uint32_t endpointIndex)
{
    Log& log = Log::getInstance();
    const std::string& host = deploymentSettings().masterHosts[endpointIndex & 1];
    if (host.empty())
    {
        log.printError("Error: No master server host is configured.\n");
        connectionResult(RESULT_CONNECT_FAILED);
        return false;
    }
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
    {
        log.printWarning("Warning: Could not resolve host name '%s'.\n", host.c_str());
        connectionResult(RESULT_CONNECT_FAILED);
        return false;
    }
    uint32_t ipv4 = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return connectToMasterServerAt(makeNetworkAddress(ipv4, MASTER_SERVER_PORT));
}

bool MasterServerManager::connectToMasterServerAt(NetworkAddress address)
{
    Log& log = Log::getInstance();
    if (multiplayerDisabled())
    {
        log.printWarning("Warning: Debugger disabled multiplayer.\n");
        connectionResult(RESULT_CONNECT_FAILED);
        return false;
    }
    if (mState != STATE_IDLE)
    {
        log.printError("Error: Connecting to master server, still connected state: %u\n", mState);
        return false;
    }
    if (!mPlatformUserIdKnown)
        requestPlatformUserId();
    mOwnPort = 0;
    mHosting = false;
    if (!openConnection(address))
    {
        connectionResult(RESULT_CONNECT_FAILED);
        return false;
    }
    mState = STATE_CONNECTING_MASTER;
    return true;
}

void MasterServerManager::connectToBackServer(NetworkAddress address, uint32_t backServerId)
{
    Log& log = Log::getInstance();
    if (multiplayerDisabled())
    {
        log.printWarning("Warning: Debugger disabled multiplayer.\n");
        connectionResult(RESULT_CONNECT_FAILED);
        return;
    }
    if (mPlatformRequestPending)
    {
        connectionResult(RESULT_PLATFORM_REQUEST_PENDING);
        return;
    }
    if (!mPlatformUserIdKnown)
        requestPlatformUserId();
    if (mState != STATE_IDLE)
    {
        log.printError("Error: Connecting to back server, still connected state: %u\n", mState);
        return;
    }
    mOwnPort = 0;
    mHosting = false;
    if (!openConnection(address))
    {
        connectionResult(RESULT_CONNECT_FAILED);
        return;
    }
    mBackServerId = backServerId;
    mBackServerAddress = address;
    mState = STATE_CONNECTING_BACK_SERVER;
}

bool MasterServerManager::connectToKnownBackServer(uint32_t backServerId)
{
    for (const KnownBackServer& known : mKnownBackServers)
    {
        if (known.backServerId == backServerId)
        {
            connectToBackServer(known.address, backServerId);
            return true;
        }
    }
    return false;
}

void MasterServerManager::reconnectToBackServer()
{
    mConnectionOpen = false;
    if (mReconnectCount == 0 || !mPlatformUserIdKnown)
        requestPlatformUserId();
    ++mReconnectCount;
    if (mReconnectCount <= MAXIMUM_RECONNECTS)
    {
        if (openConnection(mBackServerAddress))
        {
            mState = STATE_RECONNECTING;
            return;
        }
    }
    mState = STATE_IDLE;
    connectionResult(RESULT_CONNECTION_LOST);
    mPlatformRequestPending = false;
    mPlatformUserIdKnown = false;
}

void MasterServerManager::reset()
{
    mRecords.clear();
    mNextRecord = 0;
    mRecordsDelivered = true;
    if (mState >= STATE_CONNECTING_MASTER && mState <= STATE_WAITING_WELCOME_AGAIN)
    {
        if (mConnectionOpen)
            mNetwork.disconnect(mConnectionId, true);
        mConnectionOpen = false;
        mHosting = false;
        mState = STATE_IDLE;
        mPlatformRequestPending = false;
        mPlatformUserIdKnown = false;
        failPendingRequests();
    }
}

bool MasterServerManager::failPendingRequests()
{
    bool pending = false;
    if (mListRequestPending)
    {
        mListRequestPending = false;
        pending = true;
        callback(CALLBACK_SERVER_LIST, {Argument::ofInt(0), Argument::ofInt(0)});
        callback(CALLBACK_SERVER_LIST_COMPLETE, {Argument::ofBool(true)});
    }
    if (mDetailsState != 0)
    {
        mDetailsState = 0;
        pending = true;
        callback(CALLBACK_SERVER_DETAILS_FAILED, {Argument::ofInt(0)});
    }
    if (mJoinState != 0)
    {
        mJoinState = 0;
        pending = true;
        callback(CALLBACK_JOIN_FAILED, {Argument::ofInt(6)}, mJoinTarget);
    }
    return pending;
}

void MasterServerManager::requestServerList()
{
    if (mListRequestPending)
        return;
    mListRequestPending = true;
    if (mState != STATE_LOGGED_IN || multiplayerDisabled())
    {
        failPendingRequests();
        return;
    }
    sendMessage(*message(MSG_SERVER_LIST_REQUEST));
}

void MasterServerManager::sendDetailsRequest()
{
    std::unique_ptr<BitStream> request = message(MSG_SERVER_DETAILS_REQUEST);
    if (mDetailsByPlatformId)
    {
        writeFlag(*request, true);
        writeFlag(*request, mDetailsPlatformFlag);
        writeString16(*request, mDetailsPlatformSession);
    }
    else
    {
        writeFlag(*request, false);
        writeU32(*request, mDetailsServerId);
        writeU32(*request, mDetailsBackServerId);
    }
    sendMessage(*request);
}

void MasterServerManager::requestServerDetails(uint32_t callerValue, uint32_t serverId, uint32_t backServerId)
{
    if (mDetailsState != 0)
    {
        Log::getInstance().printError("Error: Reqesting server details while another request is pending.\n");
        return;
    }
    if (!multiplayerDisabled() && mState == STATE_LOGGED_IN)
    {
        mDetailsByPlatformId = false;
        mDetailsCallerValue = callerValue;
        mDetailsServerId = serverId;
        mDetailsBackServerId = backServerId;
        if (backServerId == mBackServerId)
        {
            mDetailsState = 1;
            sendDetailsRequest();
            return;
        }
        for (const KnownBackServer& known : mKnownBackServers)
        {
            if (known.backServerId != backServerId)
                continue;
            // The server lives behind another back server: move there and ask after its welcome.
            NetworkAddress address = known.address;
            reset();
            mDetailsState = 2;
            connectToBackServer(address, backServerId);
            return;
        }
    }
    callback(CALLBACK_SERVER_DETAILS_FAILED, {Argument::ofInt(0)});
}

void MasterServerManager::requestServerDetailsByPlatformId(const std::string& platformSessionId, bool flag)
{
    if (mDetailsState != 0)
    {
        Log::getInstance().printError(
            "Error: Reqesting server details with platform id while another request is pending.\n");
        return;
    }
    if (!multiplayerDisabled() && mState == STATE_LOGGED_IN)
    {
        mDetailsState = 1;
        mDetailsByPlatformId = true;
        mDetailsPlatformSession = platformSessionId;
        mDetailsPlatformFlag = flag;
        sendDetailsRequest();
        return;
    }
    callback(CALLBACK_SERVER_DETAILS_FAILED, {Argument::ofInt(0)});
}

void MasterServerManager::clearJoinResult()
{
    mJoinAddress = 0;
    mJoinPort = 0;
    mJoinHasRouteTag = false;
    mJoinRouteTag = RouteTag();
    mJoinTexts[0].clear();
    mJoinTexts[1].clear();
    mJoinValue = 0;
}

void MasterServerManager::requestJoin(uint32_t serverId)
{
    // This system has no platform tickets.
    mTicket.clear();
    mJoinState = 1;
    mNatStartTime = 0;
    clearJoinResult();
    std::unique_ptr<BitStream> request = message(MSG_JOIN_REQUEST);
    writeU32(*request, serverId);
    writeString16(*request, mJoinText);
    writeBitsValue(*request, 1, 4);
    writeString16(*request, mTicket);
    sendMessage(*request);
}

void MasterServerManager::joinServer(uint32_t serverId, const std::string& joinText, ScriptReference* joinTarget)
{
    mJoinText = joinText;
    mJoinTarget = joinTarget;
    if (mState == STATE_LOGGED_IN)
    {
        requestJoin(serverId);
        return;
    }
    mJoinState = 3;
    mDeferredJoinServerId = serverId;
}

void MasterServerManager::sendHostRegistration()
{
    mTicket.clear();
    if (mState != STATE_LOGGED_IN || !mHosting)
        return;
    std::unique_ptr<BitStream> registration = message(MSG_HOST_REGISTRATION);
    for (const std::string& text : mHost.texts)
        writeString16(*registration, text);
    writeBitsValue(*registration, mIdentity.clientValue, 5);
    writeBitsValue(*registration, mHost.hostValue1, 5);
    writeBitsValue(*registration, mHost.hostValue2, 5);
    writeFlag(*registration, mHost.hostFlag1);
    writeFlag(*registration, mHost.hostFlag2);
    writeBitsValue(*registration, 1, 4);
    writeString16(*registration, mTicket);
    bool addMarker = false;
    if (debuggableGame())
    {
        addMarker = true;
        for (const ModEntry& mod : mHost.mods)
            if (std::memcmp(mod.digest, DEBUGGABLE_MARKER, 16) == 0)
                addMarker = false;
    }
    writeU16(*registration, uint16_t(mHost.mods.size() + (addMarker ? 1 : 0)));
    for (const ModEntry& mod : mHost.mods)
    {
        writeString16(*registration, mod.name);
        registration->writeAlignedBytes(mod.digest, 16);
    }
    if (addMarker)
    {
        writeString16(*registration, "Game Debuggable");
        registration->writeAlignedBytes(DEBUGGABLE_MARKER, 16);
    }
    writeU16(*registration, uint16_t(mHost.textSet.size()));
    for (const std::string& text : mHost.textSet)
        writeString16(*registration, text);
    sendMessage(*registration);
}

bool MasterServerManager::onPacketReceived(const NetworkEvent& event)
{
    const bool unconnected = event.type == 26 || event.type == 27;
    if (!unconnected && event.connectionId != mConnectionId)
        return false;
    switch (event.type)
    {
    case network_event::TYPE_APPLICATION:
        if (event.stream != nullptr)
            handleMessage(event);
        break;
    case network_event::TYPE_CONNECTION_REQUEST_ACCEPTED:
    {
        uint32_t before = mState;
        if (mState == STATE_CONNECTING_BACK_SERVER)
            mState = STATE_WAITING_WELCOME;
        else if (mState == STATE_RECONNECTING)
            mState = STATE_WAITING_WELCOME_AGAIN;
        else if (mState == STATE_CONNECTING_MASTER)
            mState = STATE_WAITING_ASSIGNMENT;
        if (mState != before && !mPlatformRequestPending)
            sendHello();
        break;
    }
    case network_event::TYPE_CONNECTION_ATTEMPT_FAILED:
    case network_event::TYPE_NO_FREE_INCOMING_CONNECTIONS:
    case network_event::TYPE_RSA_PUBLIC_KEY_MISMATCH:
    case network_event::TYPE_CONNECTION_BANNED:
    case network_event::TYPE_INVALID_PASSWORD:
        handleConnectionFailed();
        break;
    case network_event::TYPE_DISCONNECTION_NOTIFICATION:
    case network_event::TYPE_CONNECTION_LOST:
        handleConnectionLost();
        break;
    case 26:
        handleNatProbe(event);
        break;
    case 27:
        handlePingAnswer(event);
        break;
    default:
        break;
    }
    return true;
}

void MasterServerManager::handleConnectionFailed()
{
    mConnectionOpen = false;
    failPendingRequests();
    if (mState == STATE_CONNECTING_MASTER || mState == STATE_CONNECTING_BACK_SERVER)
    {
        mState = STATE_IDLE;
        mHosting = false;
        connectionResult(RESULT_CONNECT_FAILED);
    }
    else if (mState == STATE_RECONNECTING)
    {
        reconnectToBackServer();
    }
}

void MasterServerManager::handleConnectionLost()
{
    mConnectionOpen = false;
    bool failed = failPendingRequests();
    if (!failed)
    {
        if (mState == STATE_LOGGED_IN || mState == STATE_WAITING_WELCOME_AGAIN)
        {
            reconnectToBackServer();
            return;
        }
        switch (mState)
        {
        case STATE_CONNECTING_MASTER:
        case STATE_WAITING_ASSIGNMENT:
        case STATE_ASSIGNED:
        case STATE_CONNECTING_BACK_SERVER:
        case STATE_WAITING_WELCOME:
        case STATE_RECONNECTING:
            break;
        default:
            return;
        }
    }
    mState = STATE_IDLE;
    mHosting = false;
    connectionResult(RESULT_CONNECTION_LOST);
}

void MasterServerManager::handleWelcome()
{
    uint32_t before = mState;
    mState = STATE_LOGGED_IN;
    mReconnectCount = 0;
    if (mHosting && before == STATE_WAITING_WELCOME_AGAIN)
        sendHostRegistration();
    if (mJoinState == 3)
    {
        mJoinState = 0;
        requestJoin(mDeferredJoinServerId);
    }
    else if (mDetailsState == 2)
    {
        mDetailsState = 0;
        if (mDetailsByPlatformId)
            requestServerDetailsByPlatformId(mDetailsPlatformSession, mDetailsPlatformFlag);
        else
            requestServerDetails(mDetailsCallerValue, mDetailsServerId, mDetailsBackServerId);
    }
    else
    {
        callback(CALLBACK_LOGGED_IN, {});
    }
}

void MasterServerManager::handleMessage(const NetworkEvent& event)
{
    BitStream& stream = *event.stream;
    uint8_t id = 0;
    if (!stream.readUInt8(&id))
        return;
    switch (id)
    {
    case MSG_REFUSED:
    {
        if (mState != STATE_WAITING_ASSIGNMENT && mState != STATE_WAITING_WELCOME &&
            mState != STATE_WAITING_WELCOME_AGAIN)
            return;
        uint8_t code = 0;
        stream.readUInt8(&code);
        if (mConnectionOpen)
            mNetwork.disconnect(mConnectionId, true);
        mConnectionOpen = false;
        mState = STATE_IDLE;
        connectionResult(code);
        return;
    }
    case MSG_WELCOME:
        if (mState == STATE_WAITING_WELCOME || mState == STATE_WAITING_WELCOME_AGAIN)
            handleWelcome();
        return;
    case MSG_SERVER_LIST:
        handleServerList(stream);
        return;
    case MSG_SERVER_DETAILS:
        if (mDetailsState == 1)
            handleServerDetails(stream);
        return;
    case MSG_DETAILS_REDIRECT:
    {
        if (mDetailsState != 1)
            return;
        uint8_t status = 0;
        stream.readUInt8(&status);
        uint32_t backServerId = 0;
        uint32_t ipv4 = 0;
        uint16_t port = 0;
        if (status == 1 && stream.readUInt32(&backServerId) && readAddress(stream, ipv4) && stream.readUInt16(&port))
        {
            mDetailsState = 0;
            reset();
            mDetailsState = 2;
            mDetailsBackServerId = backServerId;
            connectToBackServer(makeNetworkAddress(ipv4, port), backServerId);
            return;
        }
        mDetailsState = 0;
        callback(CALLBACK_SERVER_DETAILS_FAILED, {Argument::ofInt(status)});
        return;
    }
    case MSG_REGISTER_AGAIN:
    case MSG_REGISTER_AGAIN_2:
        sendHostRegistration();
        return;
    case MSG_ASSIGNMENT:
    {
        if (mState != STATE_WAITING_ASSIGNMENT)
            return;
        uint32_t ipv4 = 0;
        uint16_t port = 0;
        uint32_t backServerId = 0;
        bool complete = readAddress(stream, ipv4) && stream.readUInt16(&port) && stream.readUInt32(&backServerId);
        mState = STATE_ASSIGNED;
        reset();
        if (!complete)
        {
            connectionResult(RESULT_CONNECT_FAILED);
            return;
        }
        mKnownBackServers.clear();
        mKnownBackServers.push_back({makeNetworkAddress(ipv4, port), backServerId});
        callback(CALLBACK_ASSIGNMENT_STARTED, {Argument::ofInt(1)});
        callback(CALLBACK_ASSIGNMENT, {Argument::ofString(""), Argument::ofInt(int32_t(backServerId))});
        callback(CALLBACK_ASSIGNMENT_DONE, {});
        return;
    }
    case MSG_JOIN_REFUSED:
    {
        uint8_t code = 1;
        if (!stream.readUInt8(&code))
            code = 1;
        if (mJoinState == 1)
        {
            mJoinState = 0;
            callback(CALLBACK_JOIN_FAILED, {Argument::ofInt(code)}, mJoinTarget);
        }
        return;
    }
    case MSG_NAT_TRAVERSAL:
        handleNatTraversal(stream, uint32_t(event.time));
        return;
    case MSG_ECHO:
    {
        uint16_t echo = 0;
        if (!stream.readUInt16(&echo))
            return;
        std::unique_ptr<BitStream> answer = message(MSG_ECHO);
        writeU16(*answer, echo);
        writeU16(*answer, mOwnPort);
        sendMessage(*answer);
        return;
    }
    case MSG_FAIL_PENDING:
        failPendingRequests();
        return;
    case MSG_HOST_INFO:
    {
        uint32_t value = 0;
        std::string info;
        std::string unused;
        uint32_t bits = 0;
        if (!stream.readUInt32(&value) || !readString16(stream, info) || !readString16(stream, unused) ||
            !readBitsValue(stream, bits, 4))
            return;
        if (mHosting)
        {
            mHost.hostInfoValue = value;
            mHost.hostInfoText = info;
            if (!info.empty())
                mHost.textSet.push_back(info);
        }
        return;
    }
    case MSG_JOIN_ACCEPTED:
    {
        if (mJoinState != 1)
            return;
        uint32_t ipv4 = 0;
        uint16_t port = 0;
        RouteTag tag;
        std::string texts[2];
        uint32_t value = 0;
        if (!readAddress(stream, ipv4) || !stream.readUInt16(&port) ||
            !stream.readAlignedBytes(tag.bytes, sizeof(tag.bytes)) || !readString16(stream, texts[0]) ||
            !readString16(stream, texts[1]) || !readBitsValue(stream, value, 4))
            return;
        mJoinState = 0;
        mJoinAddress = ipv4;
        mJoinPort = port;
        mJoinHasRouteTag = true;
        mJoinRouteTag = tag;
        mJoinTexts[0] = texts[0];
        mJoinTexts[1] = texts[1];
        mJoinValue = uint8_t(value);
        deliverJoinResult();
        return;
    }
    case MSG_PING_LIST:
        handlePingList(event, stream);
        return;
    default:
        return;
    }
}

void MasterServerManager::deliverJoinResult()
{
    in_addr address = {};
    address.s_addr = mJoinAddress;
    char dotted[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, dotted, sizeof(dotted));
    std::vector<Argument> arguments = {Argument::ofString(dotted), Argument::ofInt(mJoinPort),
                                       Argument::ofString(mJoinTexts[0])};
    if (mJoinHasRouteTag)
        arguments.push_back(Argument::ofBytes(mJoinRouteTag.bytes, sizeof(mJoinRouteTag.bytes)));
    callback(CALLBACK_JOIN_RESULT, std::move(arguments), mJoinTarget);
}

void MasterServerManager::handleServerList(BitStream& stream)
{
    mListRequestPending = false;
    uint32_t total = 0;
    uint32_t listValue = 0;
    std::vector<ServerListRecord> records;
    mKnownBackServers.clear();
    bool valid = stream.readUInt32(&total) && stream.readUInt32(&listValue);
    while (valid && records.size() < total)
    {
        uint32_t ipv4 = 0;
        uint16_t port = 0;
        uint32_t backServerId = 0;
        uint32_t count = 0;
        if (!readAddress(stream, ipv4) || !stream.readUInt16(&port) || !stream.readUInt32(&backServerId) ||
            !stream.readUInt32(&count) || count > total - records.size())
        {
            valid = false;
            break;
        }
        mKnownBackServers.push_back({makeNetworkAddress(ipv4, port), backServerId});
        for (uint32_t i = 0; i < count && valid; ++i)
        {
            ServerListRecord record;
            record.backServerId = backServerId;
            valid = stream.readUInt32(&record.serverId);
            for (int t = 0; t < 5 && valid; ++t)
                valid = readString16(stream, record.texts[t]);
            for (int v = 0; v < 4 && valid; ++v)
            {
                uint32_t value = 0;
                valid = readBitsValue(stream, value, 5);
                record.values[v] = uint8_t(value);
            }
            for (int f = 0; f < 6 && valid; ++f)
                valid = readFlag(stream, record.flags[f]);
            if (valid)
                records.push_back(std::move(record));
        }
    }
    if (!valid)
        records.clear();

    // Servers whose hosts the player blocked never reach the scripts.
    const BlockedUserManager& blocked = BlockedUserManager::getInstance();
    std::vector<ServerListRecord> kept;
    kept.reserve(records.size());
    for (ServerListRecord& record : records)
        if (!blocked.isBlocked(record.texts[3], record.texts[4], int32_t(record.values[0])))
            kept.push_back(std::move(record));

    if (!mRecordsDelivered)
        callback(CALLBACK_SERVER_LIST_COMPLETE, {Argument::ofBool(false)});
    mRecords = std::move(kept);
    mNextRecord = 0;
    mRecordsDelivered = false;
    callback(CALLBACK_SERVER_LIST, {Argument::ofInt(int32_t(mRecords.size())), Argument::ofInt(int32_t(listValue))});
    deliverServerEntries();
}

void MasterServerManager::deliverServerEntries()
{
    if (mRecordsDelivered)
        return;
    for (uint32_t handed = 0; handed < ENTRIES_PER_DELIVERY && mNextRecord < mRecords.size(); ++handed)
    {
        const ServerListRecord& record = mRecords[mNextRecord];
        callback(CALLBACK_SERVER_ENTRY,
                 {Argument::ofInt(int32_t(mNextRecord)), Argument::ofString(record.texts[0]),
                  Argument::ofInt(record.values[1]), Argument::ofInt(record.values[2]),
                  Argument::ofInt(record.values[3]), Argument::ofString(record.texts[1]),
                  Argument::ofString(record.texts[2]), Argument::ofBool(record.flags[0]),
                  Argument::ofBool(record.flags[2]), Argument::ofBool(record.flags[3]),
                  Argument::ofBool(record.flags[4]), Argument::ofBool(record.flags[5]),
                  Argument::ofInt(record.values[0])});
        ++mNextRecord;
    }
    if (mNextRecord >= mRecords.size())
    {
        mRecordsDelivered = true;
        callback(CALLBACK_SERVER_LIST_COMPLETE, {Argument::ofBool(true)});
    }
}

void MasterServerManager::handleServerDetails(BitStream& stream)
{
    mDetailsState = 0;
    uint32_t serverId = 0;
    uint32_t backServerId = 0;
    std::string texts[6];
    uint32_t values[4] = {};
    bool flags[3] = {};
    bool unused = false;
    uint16_t modCount = 0;
    bool valid = stream.readUInt32(&serverId) && stream.readUInt32(&backServerId);
    for (int t = 0; t < 6 && valid; ++t)
        valid = readString16(stream, texts[t]);
    for (int v = 0; v < 4 && valid; ++v)
        valid = readBitsValue(stream, values[v], 5);
    valid = valid && readFlag(stream, flags[0]) && readFlag(stream, unused) && readFlag(stream, flags[1]) &&
            readFlag(stream, unused) && readFlag(stream, flags[2]) && stream.readUInt16(&modCount);
    if (valid)
    {
        // A game that was not started as debuggable may not be debugged once it joins a server.
        if (!debuggableGame() && mDebugger != nullptr)
            mDebugger->stopDebuggingForGameMode();
    }
    std::vector<ModEntry> mods;
    for (uint32_t i = 0; i < modCount && valid; ++i)
    {
        ModEntry mod;
        valid = readString16(stream, mod.name) && stream.readAlignedBytes(mod.digest, 16);
        if (valid)
            mods.push_back(std::move(mod));
    }
    if (valid && !mDetailsByPlatformId && (serverId != mDetailsServerId || backServerId != mDetailsBackServerId))
        valid = false;
    if (!valid)
    {
        mLastDetailsResult = -1;
        callback(CALLBACK_SERVER_DETAILS_FAILED, {Argument::ofInt(0)});
        return;
    }
    std::vector<std::string> names;
    std::vector<std::string> digests;
    bool markerFound = false;
    for (const ModEntry& mod : mods)
    {
        if (debuggableGame() && !markerFound && std::memcmp(mod.digest, DEBUGGABLE_MARKER, 16) == 0)
        {
            markerFound = true;
            continue;
        }
        names.push_back(mod.name);
        digests.push_back(hexDigest(mod.digest));
    }
    if (debuggableGame() && !markerFound)
    {
        names.push_back("Game Not Debuggable");
        digests.push_back(NOT_DEBUGGABLE_DIGEST_TEXT);
    }
    mLastDetailsResult = mDetailsByPlatformId ? int64_t(PLATFORM_ID_RESULT) : int64_t(mDetailsCallerValue);
    mLastDetailsServerId = serverId;
    mLastDetailsBackServerId = backServerId;
    mLastDetailsValue1 = values[0];
    mLastDetailsTexts[0] = texts[3];
    mLastDetailsTexts[1] = texts[4];
    mLastDetailsTexts[2] = texts[5];
    callback(CALLBACK_SERVER_DETAILS,
             {Argument::ofInt(int32_t(mLastDetailsResult)), Argument::ofString(texts[0]),
              Argument::ofInt(int32_t(values[1])), Argument::ofInt(int32_t(values[2])),
              Argument::ofInt(int32_t(values[3])), Argument::ofString(texts[1]), Argument::ofString(texts[2]),
              Argument::ofBool(flags[0] && texts[5].empty()), Argument::ofBool(flags[1]),
              Argument::ofStrings(std::move(names)), Argument::ofStrings(std::move(digests)),
              Argument::ofBool(flags[2]), Argument::ofInt(int32_t(values[0])), Argument::ofString(texts[5])});
}

void MasterServerManager::handleNatTraversal(BitStream& stream, uint32_t eventTime)
{
    if (mNatStartTime != 0 || !(mHosting || mJoinState == 1))
        return;
    uint16_t token = 0;
    if (!stream.readUInt16(&token))
        return;
    mNatToken = token;
    mNatCandidateCount = 0;
    while (mNatCandidateCount < 5)
    {
        uint32_t ipv4 = 0;
        uint16_t port = 0;
        uint32_t before = stream.getReadOffset();
        if (!readAddress(stream, ipv4) || !stream.readUInt16(&port))
        {
            stream.setReadOffset(before);
            break;
        }
        mNatCandidates[mNatCandidateCount++] = makeNetworkAddress(ipv4, port);
    }
    // Time 0 means no traversal runs.
    mNatStartTime = eventTime != 0 ? eventTime : 1;
    mNatDeadline = mNatStartTime + NAT_TRAVERSAL_WINDOW_MS;
    if (mJoinState == 1)
    {
        uint32_t value = 0;
        readString16(stream, mJoinTexts[0]);
        readString16(stream, mJoinTexts[1]);
        readBitsValue(stream, value, 4);
        mJoinValue = uint8_t(value);
    }
    mNatFound = 0;
    mNatLastProbeTime = 0;
}

bool MasterServerManager::isCandidateAddress(uint32_t ipv4) const
{
    for (uint32_t i = 0; i < mNatCandidateCount; ++i)
        if (uint32_t(mNatCandidates[i]) == ipv4)
            return true;
    return false;
}

void MasterServerManager::sendNatProbeAnswer(uint32_t ipv4, uint16_t port)
{
    if (ipv4 == 0xFFFFFFFFu && port == 0xFFFF)
        return;
    const NetworkManager::LocalAddress* local = mNetwork.getLocalAddresses();
    for (uint32_t i = 0; i < NetworkManager::LOCAL_ADDRESS_COUNT; ++i)
        if (local[i].address == ipv4 && local[i].port == port)
            return;
    BitStream payload(8);
    writeU8(payload, uint8_t(network_event::FIRST_APPLICATION_ID + APPLICATION_SLOT));
    writeU8(payload, 1);
    writeU16(payload, mNatToken);
    writeU16(payload, port);
    writeFlag(payload, false);
    mNetwork.sendUnconnected(makeNetworkAddress(ipv4, port), payload, 0);
}

void MasterServerManager::handleNatProbe(const NetworkEvent& event)
{
    if (event.stream == nullptr || mNatStartTime == 0)
        return;
    BitStream& stream = *event.stream;
    uint8_t kind = 0;
    uint16_t token = 0;
    if (!stream.readUInt8(&kind) || kind > 1 || !stream.readUInt16(&token) || token != mNatToken)
        return;
    // Only the candidates the back server named take part: a datagram from elsewhere that guessed
    // the token changes nothing.
    if (!isCandidateAddress(event.senderAddress))
        return;
    if (kind == 0)
    {
        bool flag = false;
        readFlag(stream, flag);
        if (mNatFound == 0)
        {
            mNatCandidates[0] = makeNetworkAddress(event.senderAddress, event.senderPort);
            mNatOtherFlag = flag;
            mNatFound = 4;
        }
        sendNatProbeAnswer(uint32_t(mNatCandidates[0]), uint16_t(mNatCandidates[0] >> 32));
        return;
    }
    uint16_t port = 0;
    bool flag = false;
    if (stream.readUInt16(&port))
    {
        if (!readFlag(stream, flag) || !flag)
            mOwnPort = port;
    }
    sendNatProbeAnswer(event.senderAddress, event.senderPort);
    mNatCandidates[0] = makeNetworkAddress(event.senderAddress, event.senderPort);
    if (mJoinState == 1)
    {
        mJoinState = 0;
        mJoinAddress = event.senderAddress;
        mJoinPort = event.senderPort;
        mJoinHasRouteTag = false;
        deliverJoinResult();
    }
    finishNatTraversal();
}

void MasterServerManager::finishNatTraversal()
{
    mNatStartTime = 0;
    if (mState != STATE_LOGGED_IN)
        return;
    std::unique_ptr<BitStream> done = message(MSG_NAT_TRAVERSAL_DONE);
    writeFlag(*done, true);
    writeU16(*done, mNatToken);
    sendMessage(*done);
}

void MasterServerManager::handlePingList(const NetworkEvent& event, BitStream& stream)
{
    uint16_t groupId = 0;
    uint16_t count = 0;
    if (!stream.readUInt16(&groupId) || !stream.readUInt16(&count))
        return;
    PingGroup group;
    group.groupId = groupId;
    group.connectionId = event.connectionId;
    group.creationTime = now();
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t ipv4 = 0;
        uint16_t port = 0;
        if (!readAddress(stream, ipv4) || !stream.readUInt16(&port))
            break;
        PingEntry entry;
        entry.token = uint32_t(mTokenCounter++) * 65536u + (PCGRand::step(mPcgState) & 0xFFFFu);
        mapAddress(ipv4, entry.address);
        entry.port = port;
        entry.sendTime = group.creationTime;
        BitStream ping(8);
        writeU8(ping, uint8_t(network_event::FIRST_APPLICATION_ID + APPLICATION_SLOT));
        ping.writeAlignedBytes(&entry.token, 4);
        for (int copy = 0; copy < 4; ++copy)
            mNetwork.sendUnconnected(makeNetworkAddress(ipv4, port), ping, 1);
        group.entries.push_back(entry);
    }
    mPingGroups.push_back(std::move(group));
    mNetwork.wake();
}

void MasterServerManager::handlePingAnswer(const NetworkEvent& event)
{
    if (event.stream == nullptr || event.stream->getNumBytesWritten() != 8)
        return;
    uint32_t token = 0;
    uint16_t replyValue = 0;
    BitStream& stream = *event.stream;
    if (!stream.readAlignedBytes(&token, 4) || !stream.readAlignedBytes(&replyValue, 2))
        return;
    bool found = false;
    for (PingGroup& group : mPingGroups)
    {
        for (PingEntry& entry : group.entries)
        {
            if (entry.token != token)
                continue;
            entry.totalRoundTrip += uint32_t(event.time) - entry.sendTime;
            entry.replyValue = replyValue;
            ++entry.replies;
            found = true;
            break;
        }
        if (found)
            break;
    }
    reportPingResults();
}

void MasterServerManager::reportPingResults()
{
    uint32_t time = now();
    for (size_t i = 0; i < mPingGroups.size();)
    {
        PingGroup& group = mPingGroups[i];
        bool waiting = false;
        for (const PingEntry& entry : group.entries)
            if (entry.replies == 0)
                waiting = true;
        if (waiting && time - group.creationTime < PING_GROUP_TIMEOUT_MS + 1)
        {
            ++i;
            continue;
        }
        std::unique_ptr<BitStream> report = mNetwork.createMessageStream(APPLICATION_SLOT, false);
        writeU8(*report, MSG_PING_REPORT);
        writeU16(*report, group.groupId);
        writeU16(*report, uint16_t(group.entries.size()));
        for (const PingEntry& entry : group.entries)
        {
            uint32_t ipv4 = 0;
            if (unmapAddress(entry.address, ipv4))
                writeAddress(*report, ipv4);
            else
                writeU32(*report, 0xFFFFFFFFu);
            writeU16(*report, entry.port);
            writeU32(*report, entry.replies != 0 ? entry.totalRoundTrip / entry.replies : 0xFFFFFFFFu);
            writeU16(*report, entry.replies);
            writeU16(*report, entry.replyValue);
        }
        mNetwork.send(group.connectionId, *report, 3, 0);
        mPingGroups.erase(mPingGroups.begin() + std::ptrdiff_t(i));
    }
}

void MasterServerManager::update()
{
    if (mPlatformRequestPending)
    {
        requestPlatformUserId();
        if (mConnectionOpen && (mState == STATE_WAITING_ASSIGNMENT || mState == STATE_WAITING_WELCOME ||
                                mState == STATE_WAITING_WELCOME_AGAIN))
            sendHello();
    }
    if (mNatStartTime != 0)
    {
        uint32_t time = now();
        if (int32_t(time - mNatDeadline) >= 0)
        {
            // Nobody answered in time: the join cannot go through this way.
            mNatStartTime = 0;
            if (mJoinState == 1)
            {
                mJoinState = 0;
                callback(CALLBACK_JOIN_FAILED, {Argument::ofInt(RESULT_CONNECTION_LOST)}, mJoinTarget);
            }
        }
        else if (mNatLastProbeTime == 0 || time - mNatLastProbeTime >= NAT_PROBE_INTERVAL_MS)
        {
            mNatLastProbeTime = time != 0 ? time : 1;
            for (uint32_t i = 0; i < mNatCandidateCount; ++i)
            {
                uint32_t ipv4 = uint32_t(mNatCandidates[i]);
                uint16_t port = uint16_t(mNatCandidates[i] >> 32);
                if (ipv4 == 0xFFFFFFFFu && port == 0xFFFF)
                    continue;
                BitStream probe(8);
                writeU8(probe, uint8_t(network_event::FIRST_APPLICATION_ID + APPLICATION_SLOT));
                writeU8(probe, 0);
                writeU16(probe, mNatToken);
                writeFlag(probe, mHosting);
                mNetwork.sendUnconnected(mNatCandidates[i], probe, 0);
            }
        }
    }
    if (!mPingGroups.empty())
        reportPingResults();
    deliverServerEntries();
}
