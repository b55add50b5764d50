#include "base/io/net/SessionCrypto.h"

#include <cryptopp/aes.h>
#include <cryptopp/eccrypto.h>
#include <cryptopp/gcm.h>
#include <cryptopp/hmac.h>
#include <cryptopp/misc.h>
#include <cryptopp/oids.h>
#include <cryptopp/randpool.h>
#include <cryptopp/secblock.h>
#include <cryptopp/sha.h>
#include <openssl/evp.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>
#include <pwd.h>
#include <string>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "base/platform/PerformanceCounter.h"

namespace session_crypto_detail
{
// Protocol constants: every build that must talk to another uses the same values.
const char EXTRACTION_LABEL[] = "vantor-session-xtr";
const char CONFIRMATION_KEY[] = "vantor-confirm";
const char CONFIRMATION_SUFFIX[] = "confirmation";
const char PROOF_SUFFIX[] = "key-proof";
const char KEY_SUFFIX_I[] = "key-init-dir";
const char KEY_SUFFIX_R[] = "key-responder-dr";
const char SEQUENCE_SUFFIX_I[] = "seq-init-dir";
const char SEQUENCE_SUFFIX_R[] = "seq-resp-dir";
static_assert(sizeof(EXTRACTION_LABEL) - 1 == 18 && sizeof(CONFIRMATION_KEY) - 1 == 14 &&
              sizeof(CONFIRMATION_SUFFIX) - 1 == 12 && sizeof(PROOF_SUFFIX) - 1 == 9 && sizeof(KEY_SUFFIX_I) - 1 == 12 &&
              sizeof(KEY_SUFFIX_R) - 1 == 16 && sizeof(SEQUENCE_SUFFIX_I) - 1 == 12 && sizeof(SEQUENCE_SUFFIX_R) - 1 == 12);
constexpr uint32_t SEQUENCE_MASK = 0x5A3C96;
constexpr size_t TAG_SIZE = 12;
constexpr size_t NONCE_SIZE = 12;
constexpr size_t SESSION_BUFFER_SIZE = 512;
constexpr size_t RESEED_BLOCK_SIZE = 1028;

bool systemRandom(void* out, size_t count)
{
    uint8_t* bytes = static_cast<uint8_t*>(out);
    while (count > 0)
    {
        ssize_t got = getrandom(bytes, count, 0);
        if (got <= 0)
            return false;
        bytes += got;
        count -= size_t(got);
    }
    return true;
}

struct Pool
{
    std::mutex generatorLock;
    std::mutex accumulatorLock;
    std::mutex referenceLock;
    uint32_t reseedCount = 0;
    uint32_t generation = 0;
    CryptoPP::RandomPool generator;
    CryptoPP::SHA256 accumulator;
    EntropyPool::RandomSource source = systemRandom;
    uint64_t previousFastPoll = 0;
    uint64_t previousTimingPoll = 0;
    uint32_t references = 0;
};

Pool& pool()
{
    static Pool instance;
    return instance;
}

void feed(const void* data, size_t size)
{
    pool().accumulator.Update(static_cast<const CryptoPP::byte*>(data), size);
}

void feedFile(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return;
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!text.empty())
        feed(text.data(), text.size());
}

struct Clocks
{
    uint64_t counter;
    timespec realTime;
    timespec monotonic;
};

Clocks readClocks()
{
    Clocks clocks = {};
    clocks.counter = queryPerformanceCounter();
    clock_gettime(CLOCK_REALTIME, &clocks.realTime);
    clock_gettime(CLOCK_MONOTONIC, &clocks.monotonic);
    return clocks;
}

// Whatever of the machine's state changes from run to run; the system random bytes carry the
// real weight.
void slowPoll(const uint8_t* randomBytes, size_t randomCount)
{
    std::lock_guard<std::mutex> lock(pool().accumulatorLock);
    Clocks before = readClocks();
    feed(&before, sizeof(before));
    for (const char* path : {"/proc/stat", "/proc/meminfo", "/proc/self/stat", "/proc/net/dev"})
        feedFile(path);
    feed(randomBytes, randomCount);
    utsname name = {};
    if (uname(&name) == 0)
        feed(&name, sizeof(name));
    char host[256] = {};
    if (gethostname(host, sizeof(host) - 1) == 0)
        feed(host, std::strlen(host));
    if (const passwd* user = getpwuid(getuid()))
        if (user->pw_name != nullptr)
            feed(user->pw_name, std::strlen(user->pw_name));
    struct
    {
        pid_t process;
        pid_t parent;
        rusage usage;
    } record = {getpid(), getppid(), {}};
    getrusage(RUSAGE_SELF, &record.usage);
    feed(&record, sizeof(record));
    Clocks after = readClocks();
    feed(&after, sizeof(after));
}

void fastPoll(const uint8_t* randomBytes, size_t randomCount)
{
    std::lock_guard<std::mutex> lock(pool().accumulatorLock);
    struct
    {
        Clocks before;
        uint8_t random[8];
        uint64_t sincePrevious;
        rusage usage;
        Clocks after;
    } record = {};
    record.before = readClocks();
    std::memcpy(record.random, randomBytes, randomCount < 8 ? randomCount : 8);
    record.sincePrevious = (record.before.counter - pool().previousFastPoll) / PERFORMANCE_COUNTER_FREQUENCY;
    pool().previousFastPoll = record.before.counter;
    getrusage(RUSAGE_SELF, &record.usage);
    feedFile("/proc/self/stat");
    record.after = readClocks();
    feed(&record, sizeof(record));
    CryptoPP::SecureWipeBuffer(record.random, sizeof(record.random));
}

void timingPoll()
{
    std::lock_guard<std::mutex> lock(pool().accumulatorLock);
    struct
    {
        uint64_t first;
        uint64_t second;
        uint64_t sincePrevious;
    } record = {};
    record.first = queryPerformanceCounter();
    record.second = queryPerformanceCounter();
    record.sincePrevious = (record.first - pool().previousTimingPoll) / PERFORMANCE_COUNTER_FREQUENCY;
    pool().previousTimingPoll = record.first;
    feed(&record, sizeof(record));
}

void reseedPool()
{
    CryptoPP::SecByteBlock block(RESEED_BLOCK_SIZE);
    std::memset(block.data(), 0, block.size());
    {
        std::lock_guard<std::mutex> lock(pool().accumulatorLock);
        pool().accumulator.Final(block.data());
        ++pool().reseedCount;
    }
    std::lock_guard<std::mutex> lock(pool().generatorLock);
    uint32_t generation = ++pool().generation;
    for (int i = 0; i < 4; ++i)
        block[CryptoPP::SHA256::DIGESTSIZE + i] = uint8_t(generation >> (8 * i));
    pool().generator.IncorporateEntropy(block.data(), block.size());
}

// Presents a session generator to Crypto++ as its random number generator.
class CryptoPPRandomWrapper final : public CryptoPP::RandomNumberGenerator
{
public:
    explicit CryptoPPRandomWrapper(SessionRandom& random)
        : mRandom(random)
    {
    }
    void GenerateBlock(CryptoPP::byte* output, size_t size) override { mRandom.generate(output, size); }

private:
    SessionRandom& mRandom;
};

using Domain = CryptoPP::ECDH<CryptoPP::ECP>::Domain;

void hmacSha256(const char* key, size_t keySize, const uint8_t* data, size_t dataSize, const char* suffix,
                size_t suffixSize, uint8_t* out)
{
    CryptoPP::HMAC<CryptoPP::SHA256> mac(reinterpret_cast<const CryptoPP::byte*>(key), keySize);
    mac.Update(data, dataSize);
    mac.Update(reinterpret_cast<const CryptoPP::byte*>(suffix), suffixSize);
    mac.Final(out);
}

void confirmationValue(const uint8_t* sharedSecret, uint8_t* out)
{
    hmacSha256(CONFIRMATION_KEY, sizeof(CONFIRMATION_KEY) - 1, sharedSecret, session_crypto::SHARED_SECRET_SIZE,
               CONFIRMATION_SUFFIX, sizeof(CONFIRMATION_SUFFIX) - 1, out);
}

uint64_t readLittle64(const uint8_t* p)
{
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | p[i];
    return value;
}

void writeLittle64(uint8_t* p, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        p[i] = uint8_t(value >> (8 * i));
}

uint32_t readLittle32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
}

using namespace session_crypto_detail;

bool equalInConstantTime(const uint8_t* a, const uint8_t* b, size_t count)
{
    return CryptoPP::VerifyBufsEqual(a, b, count);
}

// --- pool ---

bool EntropyPool::acquire()
{
    Pool& p = pool();
    std::lock_guard<std::mutex> lock(p.referenceLock);
    if (p.references > 0)
    {
        ++p.references;
        return true;
    }
    uint8_t randomBytes[40];
    if (p.source == nullptr || !p.source(randomBytes, sizeof(randomBytes)))
        return false;
    slowPoll(randomBytes, 32);
    fastPoll(randomBytes + 32, 8);
    CryptoPP::SecureWipeBuffer(randomBytes, sizeof(randomBytes));
    timingPoll();
    reseedPool();
    p.references = 1;
    return true;
}

void EntropyPool::release()
{
    Pool& p = pool();
    std::lock_guard<std::mutex> lock(p.referenceLock);
    if (p.references > 0)
        --p.references;
}

bool EntropyPool::isAvailable()
{
    Pool& p = pool();
    std::lock_guard<std::mutex> lock(p.referenceLock);
    return p.references > 0;
}

void EntropyPool::setRandomSource(RandomSource source)
{
    Pool& p = pool();
    std::lock_guard<std::mutex> lock(p.referenceLock);
    p.source = source != nullptr ? source : systemRandom;
}

void EntropyPool::reseed()
{
    timingPoll();
    reseedPool();
}

uint32_t EntropyPool::drawSeed(uint8_t* out, size_t count)
{
    std::lock_guard<std::mutex> lock(pool().generatorLock);
    pool().generator.GenerateBlock(out, count);
    return pool().generation;
}

uint32_t EntropyPool::generation()
{
    std::lock_guard<std::mutex> lock(pool().generatorLock);
    return pool().generation;
}

// --- session generator ---

struct SessionRandom::State
{
    CryptoPP::RandomPool generator;
    CryptoPP::FixedSizeSecBlock<uint8_t, SESSION_BUFFER_SIZE> buffer;
    size_t position = 0;
    uint32_t generation = 0;
};

SessionRandom::SessionRandom()
    : mState(std::make_unique<State>())
{
}

SessionRandom::~SessionRandom() = default; // the secure block wipes the buffer

std::unique_ptr<SessionRandom> SessionRandom::create()
{
    if (!EntropyPool::isAvailable())
        return nullptr;
    EntropyPool::reseed();
    std::unique_ptr<SessionRandom> random(new SessionRandom());
    random->seed();
    return random;
}

void SessionRandom::seed()
{
    uint8_t seedBytes[32];
    mState->generation = EntropyPool::drawSeed(seedBytes, sizeof(seedBytes));
    mState->generator.IncorporateEntropy(seedBytes, sizeof(seedBytes));
    mState->generator.GenerateBlock(mState->buffer.data(), SESSION_BUFFER_SIZE);
    mState->position = 0;
    CryptoPP::SecureWipeBuffer(seedBytes, sizeof(seedBytes));
}

void SessionRandom::generate(uint8_t* out, size_t count)
{
    if (EntropyPool::generation() != mState->generation)
        seed();
    State& s = *mState;
    size_t left = SESSION_BUFFER_SIZE - s.position;
    if (count < left)
    {
        std::memcpy(out, s.buffer.data() + s.position, count);
        s.position += count;
        return;
    }
    std::memcpy(out, s.buffer.data() + s.position, left);
    out += left;
    count -= left;
    size_t whole = count / SESSION_BUFFER_SIZE * SESSION_BUFFER_SIZE;
    if (whole > 0)
    {
        s.generator.GenerateBlock(out, whole);
        out += whole;
        count -= whole;
    }
    s.generator.GenerateBlock(s.buffer.data(), SESSION_BUFFER_SIZE);
    std::memcpy(out, s.buffer.data(), count);
    s.position = count;
}

// --- key exchange ---

struct SessionKeyExchange::State
{
    Domain domain{CryptoPP::ASN1::secp256r1()};
    bool responder = false;
    CryptoPP::SecByteBlock staticPrivate;
    CryptoPP::SecByteBlock staticPublic;
    CryptoPP::SecByteBlock ephemeralPrivate;
    CryptoPP::SecByteBlock ephemeralPublic;
    SessionRandom* random = nullptr;
};

SessionKeyExchange::SessionKeyExchange()
    : mState(std::make_unique<State>())
{
}

SessionKeyExchange::~SessionKeyExchange() = default; // secure blocks wipe themselves

namespace session_crypto_detail
{
bool makeKeyPair(Domain& domain, SessionRandom& random, CryptoPP::SecByteBlock& privateKey,
                 CryptoPP::SecByteBlock& publicKey)
{
    if (domain.PrivateKeyLength() != session_crypto::PRIVATE_KEY_SIZE ||
        domain.PublicKeyLength() != session_crypto::POINT_SIZE)
        return false;
    privateKey.New(domain.PrivateKeyLength());
    publicKey.New(domain.PublicKeyLength());
    CryptoPPRandomWrapper rng(random);
    domain.GenerateKeyPair(rng, privateKey, publicKey);
    return publicKey[0] == 4;
}
}

std::unique_ptr<SessionKeyExchange> SessionKeyExchange::createResponder(const uint8_t* staticPublicKey,
                                                                        size_t publicKeySize,
                                                                        const uint8_t* staticPrivateKey,
                                                                        size_t privateKeySize, SessionRandom& random)
{
    if (publicKeySize != session_crypto::PUBLIC_KEY_SIZE || privateKeySize != session_crypto::PRIVATE_KEY_SIZE)
        return nullptr;
    std::unique_ptr<SessionKeyExchange> exchange(new SessionKeyExchange());
    State& s = *exchange->mState;
    s.responder = true;
    s.random = &random;
    s.staticPublic.New(session_crypto::POINT_SIZE);
    s.staticPublic[0] = 4;
    std::memcpy(s.staticPublic.data() + 1, staticPublicKey, session_crypto::PUBLIC_KEY_SIZE);
    s.staticPrivate.Assign(staticPrivateKey, privateKeySize);
    if (!makeKeyPair(s.domain, random, s.ephemeralPrivate, s.ephemeralPublic))
        return nullptr;
    return exchange;
}

std::unique_ptr<SessionKeyExchange> SessionKeyExchange::createInitiator(const uint8_t* responderPublicKey, size_t size)
{
    if (size != session_crypto::PUBLIC_KEY_SIZE)
        return nullptr;
    std::unique_ptr<SessionKeyExchange> exchange(new SessionKeyExchange());
    State& s = *exchange->mState;
    s.staticPublic.New(session_crypto::POINT_SIZE);
    s.staticPublic[0] = 4;
    std::memcpy(s.staticPublic.data() + 1, responderPublicKey, session_crypto::PUBLIC_KEY_SIZE);
    return exchange;
}

bool SessionKeyExchange::generateKeyPair(SessionRandom& random, uint8_t* publicKey64, uint8_t* privateKey32)
{
    Domain domain(CryptoPP::ASN1::secp256r1());
    CryptoPP::SecByteBlock privateKey;
    CryptoPP::SecByteBlock publicKey;
    if (!makeKeyPair(domain, random, privateKey, publicKey))
        return false;
    std::memcpy(publicKey64, publicKey.data() + 1, session_crypto::PUBLIC_KEY_SIZE);
    std::memcpy(privateKey32, privateKey.data(), session_crypto::PRIVATE_KEY_SIZE);
    return true;
}

bool SessionKeyExchange::generateEphemeral(SessionRandom& random)
{
    mState->random = &random;
    return makeKeyPair(mState->domain, random, mState->ephemeralPrivate, mState->ephemeralPublic);
}

const uint8_t* SessionKeyExchange::ephemeralPublicKey() const
{
    return mState->ephemeralPublic.size() == session_crypto::POINT_SIZE ? mState->ephemeralPublic.data() + 1 : nullptr;
}

bool SessionKeyExchange::answerChallenge(const uint8_t* challenge, uint8_t* answer, uint8_t* sharedSecret)
{
    State& s = *mState;
    if (s.random == nullptr || s.domain.PublicKeyLength() != session_crypto::POINT_SIZE ||
        s.domain.AgreedValueLength() != 32 || s.ephemeralPublic.size() != session_crypto::POINT_SIZE)
        return false;
    uint8_t point[session_crypto::POINT_SIZE];
    point[0] = 4;
    std::memcpy(point + 1, challenge, session_crypto::PUBLIC_KEY_SIZE);
    CryptoPP::SecByteBlock secret(session_crypto::SHARED_SECRET_SIZE);
    if (!s.domain.Agree(secret.data(), s.ephemeralPrivate, point, true) ||
        !s.domain.Agree(secret.data() + 32, s.staticPrivate, point, true))
        return false;
    std::memcpy(answer, s.ephemeralPublic.data() + 1, session_crypto::PUBLIC_KEY_SIZE);
    confirmationValue(secret.data(), answer + session_crypto::PUBLIC_KEY_SIZE);
    std::memcpy(sharedSecret, secret.data(), secret.size());
    return true;
}

bool SessionKeyExchange::verifyAnswer(const uint8_t* answer, uint8_t* sharedSecret)
{
    State& s = *mState;
    if (s.ephemeralPrivate.size() != session_crypto::PRIVATE_KEY_SIZE || s.domain.AgreedValueLength() != 32)
        return false;
    uint8_t point[session_crypto::POINT_SIZE];
    point[0] = 4;
    std::memcpy(point + 1, answer, session_crypto::PUBLIC_KEY_SIZE);
    CryptoPP::SecByteBlock secret(session_crypto::SHARED_SECRET_SIZE);
    if (!s.domain.Agree(secret.data(), s.ephemeralPrivate, point, true) ||
        !s.domain.Agree(secret.data() + 32, s.ephemeralPrivate, s.staticPublic, true))
        return false;
    uint8_t expected[32];
    confirmationValue(secret.data(), expected);
    bool valid = equalInConstantTime(expected, answer + session_crypto::PUBLIC_KEY_SIZE, 32);
    if (valid)
        std::memcpy(sharedSecret, secret.data(), secret.size());
    return valid;
}

// --- cipher ---

struct SessionCipher::State
{
    bool initiator = false;
    bool keysInstalled = false;
    CryptoPP::FixedSizeSecBlock<uint8_t, session_crypto::SHARED_SECRET_SIZE> secret;
    CryptoPP::GCM<CryptoPP::AES>::Encryption encryptor;
    CryptoPP::GCM<CryptoPP::AES>::Decryption decryptor;
    EVP_CIPHER_CTX* systemEncryption = nullptr;
    EVP_CIPHER_CTX* systemDecryption = nullptr;
    bool useSystem = false;
    uint64_t sendCounter = 0;
    uint64_t highestReceived = 0;
    uint8_t receivePrefix[4] = {};
    uint8_t sendPrefix[4] = {};
    uint64_t window[session_crypto::REPLAY_WINDOW_BITS / 64] = {};

    void derive(const char* suffix, size_t suffixSize, uint8_t* out) const
    {
        hmacSha256(EXTRACTION_LABEL, sizeof(EXTRACTION_LABEL) - 1, secret.data(), secret.size(), suffix, suffixSize,
                   out);
    }
    bool windowBit(uint64_t index) const { return (window[index / 64] >> (index % 64)) & 1; }
    void setWindowBit(uint64_t index) { window[index / 64] |= uint64_t(1) << (index % 64); }
    void shiftWindow(uint64_t k)
    {
        const size_t words = session_crypto::REPLAY_WINDOW_BITS / 64;
        size_t wordShift = size_t(k / 64);
        unsigned bitShift = unsigned(k % 64);
        for (size_t i = words; i-- > 0;)
        {
            uint64_t value = 0;
            if (i >= wordShift)
            {
                value = window[i - wordShift] << bitShift;
                if (bitShift != 0 && i > wordShift)
                    value |= window[i - wordShift - 1] >> (64 - bitShift);
            }
            window[i] = value;
        }
    }
};

SessionCipher::SessionCipher(bool useSystemCipher)
    : mState(std::make_unique<State>())
{
    if (!useSystemCipher)
        return;
    // OpenSSL's GCM takes any tag length from 4 to 16 bytes, 12 among them.
    mState->systemEncryption = EVP_CIPHER_CTX_new();
    mState->systemDecryption = EVP_CIPHER_CTX_new();
    mState->useSystem = mState->systemEncryption != nullptr && mState->systemDecryption != nullptr &&
                        EVP_aes_128_gcm() != nullptr;
}

SessionCipher::~SessionCipher()
{
    // Freeing a context clears its key schedule.
    EVP_CIPHER_CTX_free(mState->systemEncryption);
    EVP_CIPHER_CTX_free(mState->systemDecryption);
}

void SessionCipher::deriveSessionKeys(const uint8_t* sharedSecret, bool initiator)
{
    State& s = *mState;
    s.initiator = initiator;
    s.keysInstalled = true;
    std::memset(s.window, 0, sizeof(s.window));
    std::memcpy(s.secret.data(), sharedSecret, session_crypto::SHARED_SECRET_SIZE);

    CryptoPP::FixedSizeSecBlock<uint8_t, 32> encryption;
    CryptoPP::FixedSizeSecBlock<uint8_t, 32> decryption;
    CryptoPP::FixedSizeSecBlock<uint8_t, 32> firstSequence;
    CryptoPP::FixedSizeSecBlock<uint8_t, 32> secondSequence;
    if (initiator)
    {
        s.derive(KEY_SUFFIX_I, sizeof(KEY_SUFFIX_I) - 1, encryption.data());
        s.derive(KEY_SUFFIX_R, sizeof(KEY_SUFFIX_R) - 1, decryption.data());
        s.derive(SEQUENCE_SUFFIX_I, sizeof(SEQUENCE_SUFFIX_I) - 1, firstSequence.data());
        s.derive(SEQUENCE_SUFFIX_R, sizeof(SEQUENCE_SUFFIX_R) - 1, secondSequence.data());
    }
    else
    {
        s.derive(KEY_SUFFIX_R, sizeof(KEY_SUFFIX_R) - 1, encryption.data());
        s.derive(KEY_SUFFIX_I, sizeof(KEY_SUFFIX_I) - 1, decryption.data());
        s.derive(SEQUENCE_SUFFIX_R, sizeof(SEQUENCE_SUFFIX_R) - 1, firstSequence.data());
        s.derive(SEQUENCE_SUFFIX_I, sizeof(SEQUENCE_SUFFIX_I) - 1, secondSequence.data());
    }
    uint8_t zeroNonce[NONCE_SIZE] = {};
    s.encryptor.SetKeyWithIV(encryption.data(), 16, zeroNonce, NONCE_SIZE);
    s.decryptor.SetKeyWithIV(decryption.data(), 16, zeroNonce, NONCE_SIZE);
    if (s.useSystem)
    {
        bool ok = EVP_EncryptInit_ex(s.systemEncryption, EVP_aes_128_gcm(), nullptr, nullptr, nullptr) == 1 &&
                  EVP_CIPHER_CTX_ctrl(s.systemEncryption, EVP_CTRL_GCM_SET_IVLEN, int(NONCE_SIZE), nullptr) == 1 &&
                  EVP_EncryptInit_ex(s.systemEncryption, nullptr, nullptr, encryption.data(), nullptr) == 1 &&
                  EVP_DecryptInit_ex(s.systemDecryption, EVP_aes_128_gcm(), nullptr, nullptr, nullptr) == 1 &&
                  EVP_CIPHER_CTX_ctrl(s.systemDecryption, EVP_CTRL_GCM_SET_IVLEN, int(NONCE_SIZE), nullptr) == 1 &&
                  EVP_DecryptInit_ex(s.systemDecryption, nullptr, nullptr, decryption.data(), nullptr) == 1;
        s.useSystem = ok;
    }
    s.sendCounter = readLittle64(firstSequence.data());
    std::memcpy(s.receivePrefix, firstSequence.data() + 28, 4);
    s.highestReceived = readLittle64(secondSequence.data());
    std::memcpy(s.sendPrefix, secondSequence.data() + 28, 4);
}

void SessionCipher::computeProof(uint8_t* proof) const
{
    mState->derive(PROOF_SUFFIX, sizeof(PROOF_SUFFIX) - 1, proof);
}

bool SessionCipher::encryptPacket(uint8_t* buffer, size_t capacity, size_t bodyLength, size_t& packetLength)
{
    State& s = *mState;
    if (!s.keysInstalled || capacity < bodyLength + session_crypto::PACKET_OVERHEAD)
        return false;
    uint64_t counter = s.sendCounter + 1;
    uint8_t nonce[NONCE_SIZE];
    std::memcpy(nonce, s.sendPrefix, 4);
    writeLittle64(nonce + 4, counter);
    uint8_t* tag = buffer + bodyLength;
    if (s.useSystem)
    {
        int produced = 0;
        int finished = 0;
        if (EVP_EncryptInit_ex(s.systemEncryption, nullptr, nullptr, nullptr, nonce) != 1 ||
            EVP_EncryptUpdate(s.systemEncryption, buffer, &produced, buffer, int(bodyLength)) != 1 ||
            EVP_EncryptFinal_ex(s.systemEncryption, buffer + produced, &finished) != 1 ||
            size_t(produced + finished) != bodyLength ||
            EVP_CIPHER_CTX_ctrl(s.systemEncryption, EVP_CTRL_GCM_GET_TAG, int(TAG_SIZE), tag) != 1)
            return false;
    }
    else
        s.encryptor.EncryptAndAuthenticate(buffer, tag, TAG_SIZE, nonce, int(NONCE_SIZE), nullptr, 0, buffer,
                                           bodyLength);
    s.sendCounter = counter;
    uint32_t field = (uint32_t(counter) ^ readLittle32(tag) ^ SEQUENCE_MASK) & 0xFFFFFFu;
    uint8_t* trailer = tag + TAG_SIZE;
    trailer[0] = uint8_t(field);
    trailer[1] = uint8_t(field >> 8);
    trailer[2] = uint8_t(field >> 16);
    packetLength = bodyLength + session_crypto::PACKET_OVERHEAD;
    return true;
}

bool SessionCipher::decryptPacket(uint8_t* buffer, size_t length, size_t& bodyLength)
{
    State& s = *mState;
    if (length < session_crypto::PACKET_OVERHEAD || !s.keysInstalled)
        return false;
    size_t body = length - session_crypto::PACKET_OVERHEAD;
    const uint8_t* tag = buffer + body;
    const uint8_t* trailer = tag + TAG_SIZE;
    uint32_t field = uint32_t(trailer[0]) | (uint32_t(trailer[1]) << 8) | (uint32_t(trailer[2]) << 16);
    uint32_t sequence = (field ^ readLittle32(tag) ^ SEQUENCE_MASK) & 0xFFFFFFu;
    uint64_t highest = s.highestReceived;
    uint32_t distance = (sequence - uint32_t(highest)) & 0xFFFFFFu;
    uint64_t number = distance <= (1u << 23) ? highest + distance : highest - ((1u << 24) - distance);
    bool notNewer = number <= highest;
    if (notNewer && (highest - number >= session_crypto::REPLAY_WINDOW_BITS || s.windowBit(highest - number)))
        return false;

    uint8_t nonce[NONCE_SIZE];
    std::memcpy(nonce, s.receivePrefix, 4);
    writeLittle64(nonce + 4, number);
    if (s.useSystem)
    {
        int produced = 0;
        int finished = 0;
        uint8_t tagCopy[TAG_SIZE];
        std::memcpy(tagCopy, tag, TAG_SIZE);
        if (EVP_DecryptInit_ex(s.systemDecryption, nullptr, nullptr, nullptr, nonce) != 1 ||
            EVP_DecryptUpdate(s.systemDecryption, buffer, &produced, buffer, int(body)) != 1 ||
            EVP_CIPHER_CTX_ctrl(s.systemDecryption, EVP_CTRL_GCM_SET_TAG, int(TAG_SIZE), tagCopy) != 1 ||
            EVP_DecryptFinal_ex(s.systemDecryption, buffer + produced, &finished) != 1 ||
            size_t(produced + finished) != body)
            return false;
    }
    else if (!s.decryptor.DecryptAndVerify(buffer, tag, TAG_SIZE, nonce, int(NONCE_SIZE), nullptr, 0, buffer, body))
        return false;

    if (notNewer)
        s.setWindowBit(highest - number);
    else
    {
        uint64_t k = number - highest;
        if (k < session_crypto::REPLAY_WINDOW_BITS)
            s.shiftWindow(k);
        else
            std::memset(s.window, 0, sizeof(s.window));
        s.setWindowBit(0);
        s.highestReceived = number;
    }
    bodyLength = body;
    return true;
}

bool SessionCipher::keysInstalled() const
{
    return mState->keysInstalled;
}

bool SessionCipher::usesSystemCipher() const
{
    return mState->useSystem;
}

uint64_t SessionCipher::sendCounter() const
{
    return mState->sendCounter;
}

uint64_t SessionCipher::highestReceivedCounter() const
{
    return mState->highestReceived;
}

bool SessionCipher::replayBit(uint32_t index) const
{
    return index < session_crypto::REPLAY_WINDOW_BITS && mState->windowBit(index);
}
