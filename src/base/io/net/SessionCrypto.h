#pragma once
// The cryptography of encrypted peer sessions: the process-wide entropy pool and the generator of
// each session, the P-256 key exchange with the responder's static key, the derivation of the
// session keys and the packet cipher (AES-128-GCM with a 12-byte tag and a 3-byte sequence field
// checked against a replay window). Key material is wiped when its holder goes and never logged.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace session_crypto
{
constexpr size_t PUBLIC_KEY_SIZE = 64;      // X and Y; the leading 4 of the point is left out
constexpr size_t POINT_SIZE = 65;           // 4, X, Y
constexpr size_t PRIVATE_KEY_SIZE = 32;
constexpr size_t SHARED_SECRET_SIZE = 64;   // two agreed values
constexpr size_t ANSWER_SIZE = 96;          // ephemeral public key and confirmation value
constexpr size_t PROOF_SIZE = 32;
constexpr size_t PACKET_OVERHEAD = 15;      // 12-byte tag and 3-byte sequence field
constexpr size_t REPLAY_WINDOW_BITS = 1024;
}

// The process's entropy pool, shared by the network managers: the first reference gathers
// entropy and seeds the pool generator; while no reference holds it the pool is unavailable and
// no session gets a generator.
class EntropyPool
{
public:
    // Takes a reference; false (and no reference) when the system's random source fails.
    static bool acquire();
    static void release();
    static bool isAvailable();
    // Replaces the system random source (getrandom); null restores it. The source fills count
    // bytes and returns false when it cannot.
    using RandomSource = bool (*)(void* out, size_t count);
    static void setRandomSource(RandomSource source);

    // Feeds fresh timing entropy and reseeds the pool generator (a new generation).
    static void reseed();
    // Draws seed bytes from the pool generator; returns the generation they come from.
    static uint32_t drawSeed(uint8_t* out, size_t count);
    static uint32_t generation();
};

// One session's random generator, seeded from the pool and reseeded when the pool moves on.
class SessionRandom
{
public:
    // None while the pool is unavailable.
    static std::unique_ptr<SessionRandom> create();
    ~SessionRandom();
    SessionRandom(const SessionRandom&) = delete;
    SessionRandom& operator=(const SessionRandom&) = delete;

    void generate(uint8_t* out, size_t count);

private:
    SessionRandom();
    void seed();

    struct State;
    std::unique_ptr<State> mState;
};

// The key-agreement state of one side of a handshake.
class SessionKeyExchange
{
public:
    // The responder, from its static key pair; none when the keys have the wrong sizes or the
    // ephemeral key pair does not come out as an uncompressed point.
    static std::unique_ptr<SessionKeyExchange> createResponder(const uint8_t* staticPublicKey, size_t publicKeySize,
                                                               const uint8_t* staticPrivateKey, size_t privateKeySize,
                                                               SessionRandom& random);
    // The initiator, from the responder's 64-byte static public key.
    static std::unique_ptr<SessionKeyExchange> createInitiator(const uint8_t* responderPublicKey, size_t size);
    // A static key pair for a responder (64-byte public key without the leading 4).
    static bool generateKeyPair(SessionRandom& random, uint8_t* publicKey64, uint8_t* privateKey32);
    ~SessionKeyExchange();

    // Initiator: makes the ephemeral key pair; false unless it is an uncompressed point.
    bool generateEphemeral(SessionRandom& random);
    // The own ephemeral public key without its leading 4 (64 bytes).
    const uint8_t* ephemeralPublicKey() const;

    // Responder: the 96-byte answer and the 64-byte shared secret for the initiator's 64-byte
    // ephemeral public key; false for a point not on the curve.
    bool answerChallenge(const uint8_t* challenge, uint8_t* answer, uint8_t* sharedSecret);
    // Initiator: true with the shared secret when the answer's confirmation value verifies.
    bool verifyAnswer(const uint8_t* answer, uint8_t* sharedSecret);

private:
    SessionKeyExchange();
    struct State;
    std::unique_ptr<State> mState;
};

// The keys, counters and replay window of one session's packets.
class SessionCipher
{
public:
    // useSystemCipher selects OpenSSL's AES-GCM for packets when it can do 12-byte tags; both
    // paths give identical packets.
    explicit SessionCipher(bool useSystemCipher = true);
    ~SessionCipher();
    SessionCipher(const SessionCipher&) = delete;
    SessionCipher& operator=(const SessionCipher&) = delete;

    void deriveSessionKeys(const uint8_t* sharedSecret, bool initiator);
    void computeProof(uint8_t* proof) const;
    // Encrypts the body in place and appends the 15-byte trailer; false when capacity is short.
    bool encryptPacket(uint8_t* buffer, size_t capacity, size_t bodyLength, size_t& packetLength);
    // Decrypts in place; false for a short, replayed, stale or forged packet (the window and the
    // highest counter are then unchanged).
    bool decryptPacket(uint8_t* buffer, size_t length, size_t& bodyLength);

    bool keysInstalled() const;
    bool usesSystemCipher() const;
    uint64_t sendCounter() const;
    uint64_t highestReceivedCounter() const;
    bool replayBit(uint32_t index) const;

private:
    struct State;
    std::unique_ptr<State> mState;
};

// Constant-time comparison of secrets.
bool equalInConstantTime(const uint8_t* a, const uint8_t* b, size_t count);
