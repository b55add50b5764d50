#pragma once
// The client of the game's master-server service. Over one encrypted connection of the network
// manager it logs in at a back server, asks for the list of running game servers and for the
// details of one, joins a server (directly, through a relay route or after a coordinated NAT
// traversal) and announces a game server that this process hosts. It pings listed game servers
// with unconnected datagrams and reports the round trips to the back server. Every result goes to
// a script function whose name the client holds, through the script sink the engine installs.
// One process-wide object (getInstance) on the main thread; tests construct their own.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/io/net/NetworkManager.h"
#include "base/io/net/UdpHost.h"

struct ScriptReference;

class MasterServerManager final : public NetworkManager::PacketReceivedListener
{
public:
    // Every message of the service carries this application id (listener slot 0).
    static constexpr uint32_t APPLICATION_SLOT = 0;
    // The product every build that must interoperate announces in its hello.
    static constexpr uint32_t PRODUCT_ID = 0x564E5452u;
    static constexpr uint16_t MASTER_SERVER_PORT = 10880;
    static constexpr uint16_t MASTER_SERVER_SECOND_PORT = 10881;
    static constexpr uint32_t NAT_TRAVERSAL_WINDOW_MS = 7320;
    // How often the periodic step probes the candidates while a traversal runs.
    static constexpr uint32_t NAT_PROBE_INTERVAL_MS = 250;
    static constexpr uint32_t PING_GROUP_TIMEOUT_MS = 10000;
    static constexpr uint32_t ENTRIES_PER_DELIVERY = 1000;
    static constexpr uint32_t MAXIMUM_RECONNECTS = 3;
    static constexpr uint32_t PLATFORM_ID_RESULT = 2147483647u;
    // The digest a mod list carries to mark a debuggable game, and the digest text of the entry
    // that stands for a game that is not.
    static const uint8_t DEBUGGABLE_MARKER[16];
    static const char* const NOT_DEBUGGABLE_DIGEST_TEXT;

    enum State : uint32_t
    {
        STATE_IDLE = 0,
        STATE_CONNECTING_MASTER = 1,
        STATE_WAITING_ASSIGNMENT = 2,
        STATE_ASSIGNED = 3,
        STATE_CONNECTING_BACK_SERVER = 5,
        STATE_WAITING_WELCOME = 6,
        STATE_LOGGED_IN = 7,
        STATE_RECONNECTING = 8,
        STATE_WAITING_WELCOME_AGAIN = 9,
    };

    // Message ids on the connection.
    enum Message : uint8_t
    {
        MSG_HELLO = 0,
        MSG_REFUSED = 1,
        MSG_WELCOME = 2,
        MSG_SERVER_LIST_REQUEST = 3,
        MSG_SERVER_LIST = 4,
        MSG_SERVER_DETAILS_REQUEST = 5,
        MSG_SERVER_DETAILS = 6,
        MSG_DETAILS_REDIRECT = 7,
        MSG_HOST_REGISTRATION = 8,
        MSG_REGISTER_AGAIN = 10,
        MSG_REGISTER_AGAIN_2 = 12,
        MSG_ASSIGNMENT = 13,
        MSG_JOIN_REQUEST = 19,
        MSG_JOIN_REFUSED = 20,
        MSG_NAT_TRAVERSAL = 21,
        MSG_NAT_TRAVERSAL_DONE = 22,
        MSG_ECHO = 23,
        MSG_FAIL_PENDING = 24,
        MSG_HOST_INFO = 25,
        MSG_JOIN_ACCEPTED = 26,
        MSG_PING_LIST = 27,
        MSG_PING_REPORT = 28,
    };

    // The script functions the client calls; their names are set by the script side.
    enum Callback : uint32_t
    {
        CALLBACK_ASSIGNMENT_STARTED,
        CALLBACK_ASSIGNMENT,
        CALLBACK_ASSIGNMENT_DONE,
        CALLBACK_LOGGED_IN,
        CALLBACK_CONNECTION_RESULT,
        CALLBACK_SERVER_ENTRY,
        CALLBACK_SERVER_LIST,
        CALLBACK_SERVER_LIST_COMPLETE,
        CALLBACK_SERVER_DETAILS,
        CALLBACK_SERVER_DETAILS_FAILED,
        CALLBACK_JOIN_RESULT,
        CALLBACK_JOIN_FAILED,
        CALLBACK_COUNT
    };

    // Connection result codes besides the server's own refusal codes.
    static constexpr int32_t RESULT_CONNECT_FAILED = 1;
    static constexpr int32_t RESULT_CONNECTION_LOST = 6;
    static constexpr int32_t RESULT_PLATFORM_REQUEST_PENDING = 9;

    // One argument of a callback.
    struct Argument
    {
        enum Kind
        {
            INT,
            BOOL,
            STRING,
            STRING_ARRAY,
            BYTE_ARRAY
        };
        Kind kind = INT;
        int32_t intValue = 0;
        bool boolValue = false;
        std::string text;               // STRING, and the bytes of BYTE_ARRAY
        std::vector<std::string> texts; // STRING_ARRAY

        static Argument ofInt(int32_t value);
        static Argument ofBool(bool value);
        static Argument ofString(const std::string& value);
        static Argument ofStrings(std::vector<std::string> values);
        static Argument ofBytes(const uint8_t* bytes, size_t size);
    };

    // Where the callbacks go: the engine calls the named script function, with the target as self
    // when there is one.
    class ScriptSink
    {
    public:
        virtual ~ScriptSink() = default;
        virtual void callScript(const std::string& functionName, ScriptReference* target,
                                const std::vector<Argument>& arguments) = 0;
    };

    // What the client reads and changes of the remote script debugger.
    class DebuggerControl
    {
    public:
        virtual ~DebuggerControl() = default;
        // The debugger has taken control of the scripts: no multiplayer for the rest of the run.
        virtual bool isMultiplayerDisabled() = 0;
        // The game was started as debuggable.
        virtual bool isDebuggableGame() = 0;
        // Stops the debugger and forbids debugging in the current game mode.
        virtual void stopDebuggingForGameMode() = 0;
    };

    // One game server of the list, in the order message 4 carries its fields.
    struct ServerListRecord
    {
        uint32_t serverId = 0;
        std::string texts[5];
        uint8_t values[4] = {};
        bool flags[6] = {};
        uint32_t backServerId = 0;
    };

    struct PingEntry
    {
        uint32_t token = 0;
        uint8_t address[16] = {};
        uint16_t port = 0;
        uint16_t replyValue = 0;
        uint32_t sendTime = 0;
        uint32_t totalRoundTrip = 0;
        uint16_t replies = 0;
    };

    struct PingGroup
    {
        uint16_t groupId = 0;
        uint32_t connectionId = 0;
        uint32_t creationTime = 0;
        std::vector<PingEntry> entries;
    };

    struct ModEntry
    {
        std::string name;
        uint8_t digest[16] = {};
    };

    // The process's client, made on first use over the process's network manager.
    static MasterServerManager& getInstance();
    explicit MasterServerManager(NetworkManager& network);
    ~MasterServerManager() override;
    MasterServerManager(const MasterServerManager&) = delete;
    MasterServerManager& operator=(const MasterServerManager&) = delete;

    // The deployment's settings: the two master-server host names and the back servers' public key
    // as 128 hex digits. All empty by default: without them no connection is attempted.
    static void setDeploymentSettings(const std::string& masterHost1, const std::string& masterHost2,
                                      const std::string& backServerPublicKeyHex);

    bool onPacketReceived(const NetworkEvent& event) override;

    // --- Entry points of the session ---
    // Connects to the master server of the settings (entry 0 or 1) on its first port.
    bool connectToMasterServer(uint32_t endpointIndex);
    // Connects to a master server at a known address (state 1).
    bool connectToMasterServerAt(NetworkAddress address);
    void connectToBackServer(NetworkAddress address, uint32_t backServerId);
    // Connects to a back server the master server or the last list named; false when none has
    // that id.
    bool connectToKnownBackServer(uint32_t backServerId);
    void reconnectToBackServer();
    // Marks the list request pending and asks the back server for the list; fails it at once when
    // not logged in.
    void requestServerList();
    void requestServerDetails(uint32_t callerValue, uint32_t serverId, uint32_t backServerId);
    void requestServerDetailsByPlatformId(const std::string& platformSessionId, bool flag);
    void requestJoin(uint32_t serverId);
    // The join of the scripts: sent at once when logged in, else after the next welcome.
    void joinServer(uint32_t serverId, const std::string& joinText, ScriptReference* joinTarget);
    void sendHostRegistration();
    void reset();
    bool failPendingRequests();
    void deliverServerEntries();
    void reportPingResults();
    // The main thread's periodic step: NAT probes and their deadline, ping reports, list delivery.
    void update();

    // --- What the session is told by the scripts ---
    void setCallbackName(Callback callback, const std::string& functionName);
    void setScriptTarget(ScriptReference* target) { mScriptTarget = target; }
    void setScriptSink(ScriptSink* sink) { mScriptSink = sink; }
    // The sink and debugger control that clients made from now on start with (the engine's).
    static void setDefaultServices(ScriptSink* sink, DebuggerControl* control);
    void setDebuggerControl(DebuggerControl* control) { mDebugger = control; }
    void setBackServerPublicKey(const uint8_t* publicKey64);
    struct HelloEntry
    {
        uint32_t a = 0;
        uint8_t b = 0;
        uint64_t c = 0;
    };
    struct Identity
    {
        uint32_t clientNumber = 0;
        uint8_t platformKind = 0;
        std::string platformUserId; // 8 raw bytes when platformKind is 1
        std::string clientText;
        uint8_t clientValue = 0;
        std::vector<HelloEntry> entries;
    };
    void setIdentity(const Identity& identity) { mIdentity = identity; }
    struct HostDescription
    {
        std::string texts[4];
        uint8_t hostValue1 = 0;
        uint8_t hostValue2 = 0;
        bool hostFlag1 = false;
        bool hostFlag2 = false;
        std::vector<ModEntry> mods;
        std::vector<std::string> textSet;
        uint32_t hostInfoValue = 0;
        std::string hostInfoText;
    };
    void startHosting(const HostDescription& description);
    void stopHosting() { mHosting = false; }
    // Network time in ms; tests replace it.
    void setClock(std::function<uint32_t()> clock) { mClock = std::move(clock); }

    // --- State, for the scripts' queries and for tests ---
    uint32_t getState() const { return mState; }
    bool isHosting() const { return mHosting; }
    uint32_t getConnectionId() const { return mConnectionId; }
    uint32_t getReconnectCount() const { return mReconnectCount; }
    uint16_t getOwnPortSeenByOther() const { return mOwnPort; }
    bool isNatTraversalRunning() const { return mNatStartTime != 0; }
    const std::vector<PingGroup>& getPingGroups() const { return mPingGroups; }
    const HostDescription& getHostDescription() const { return mHost; }
    uint32_t getJoinState() const { return mJoinState; }
    uint32_t getDetailsState() const { return mDetailsState; }
    int64_t getLastDetailsResult() const { return mLastDetailsResult; }

    // Field codings of the messages: an IPv4 address (network order) as its complemented,
    // byte-swapped u32; texts as a u16 length and bytes from the next byte boundary.
    static void writeAddress(BitStream& stream, uint32_t ipv4);
    static bool readAddress(BitStream& stream, uint32_t& ipv4);
    static void writeBitsValue(BitStream& stream, uint32_t value, uint32_t bits);
    static bool readBitsValue(BitStream& stream, uint32_t& value, uint32_t bits);

private:
    struct KnownBackServer
    {
        NetworkAddress address = 0;
        uint32_t backServerId = 0;
    };

    uint32_t now() const;
    void callback(Callback callback, std::vector<Argument> arguments, ScriptReference* target = nullptr);
    void connectionResult(int32_t code);
    bool multiplayerDisabled() const;
    bool debuggableGame() const;
    std::unique_ptr<BitStream> message(uint8_t id);
    bool sendMessage(const BitStream& stream);
    // Opens the service's connection (no password, no route tag) as the listener of its slot.
    bool openConnection(NetworkAddress address);
    void sendHello();
    void requestPlatformUserId();
    void sendDetailsRequest();
    void handleMessage(const NetworkEvent& event);
    void handleWelcome();
    void handleServerList(BitStream& stream);
    void handleServerDetails(BitStream& stream);
    void handleNatTraversal(BitStream& stream, uint32_t eventTime);
    void handlePingList(const NetworkEvent& event, BitStream& stream);
    void handleNatProbe(const NetworkEvent& event);
    void handlePingAnswer(const NetworkEvent& event);
    void handleConnectionFailed();
    void handleConnectionLost();
    void sendNatProbeAnswer(uint32_t ipv4, uint16_t port);
    bool isCandidateAddress(uint32_t ipv4) const;
    void finishNatTraversal();
    void clearJoinResult();
    void deliverJoinResult();

    NetworkManager& mNetwork;
    std::function<uint32_t()> mClock;
    ScriptSink* mScriptSink = nullptr;
    DebuggerControl* mDebugger = nullptr;

    // Connection.
    uint32_t mState = STATE_IDLE;
    bool mConnectionOpen = false;
    uint32_t mConnectionId = 0;
    NetworkAddress mBackServerAddress = 0;
    uint32_t mBackServerId = 0;
    uint8_t mBackServerKey[64] = {};
    uint32_t mReconnectCount = 0;
    bool mHosting = false;

    // Identity and the platform user-id request (which completes at once here).
    Identity mIdentity;
    bool mPlatformRequestPending = false;
    bool mPlatformUserIdKnown = false;

    // Callbacks.
    std::string mCallbackNames[CALLBACK_COUNT];
    ScriptReference* mScriptTarget = nullptr;
    ScriptReference* mJoinTarget = nullptr;

    // Server list.
    bool mListRequestPending = false;
    std::vector<ServerListRecord> mRecords;
    size_t mNextRecord = 0;
    bool mRecordsDelivered = true;
    std::vector<KnownBackServer> mKnownBackServers;

    // Details request.
    uint32_t mDetailsState = 0;
    bool mDetailsByPlatformId = false;
    uint32_t mDetailsCallerValue = 0;
    uint32_t mDetailsServerId = 0;
    uint32_t mDetailsBackServerId = 0;
    std::string mDetailsPlatformSession;
    bool mDetailsPlatformFlag = false;
    int64_t mLastDetailsResult = 0;
    uint32_t mLastDetailsServerId = 0;
    uint32_t mLastDetailsBackServerId = 0;
    uint32_t mLastDetailsValue1 = 0;
    std::string mLastDetailsTexts[3];

    // Join request.
    uint32_t mJoinState = 0;
    uint32_t mDeferredJoinServerId = 0;
    std::string mJoinText;
    std::string mTicket;
    uint32_t mJoinAddress = 0;
    uint16_t mJoinPort = 0;
    bool mJoinHasRouteTag = false;
    RouteTag mJoinRouteTag;
    std::string mJoinTexts[2];
    uint8_t mJoinValue = 0;

    // NAT traversal.
    uint32_t mNatStartTime = 0;
    uint16_t mNatToken = 0;
    NetworkAddress mNatCandidates[5] = {};
    uint32_t mNatCandidateCount = 0;
    uint32_t mNatDeadline = 0;
    uint32_t mNatFound = 0;
    uint32_t mNatLastProbeTime = 0;
    bool mNatOtherFlag = false;
    uint16_t mOwnPort = 0;

    // Pinging.
    uint64_t mPcgState = 0;
    uint16_t mTokenCounter = 0;
    std::vector<PingGroup> mPingGroups;

    HostDescription mHost;
};
