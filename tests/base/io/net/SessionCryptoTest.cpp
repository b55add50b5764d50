// The session cryptography: the key exchange with the responder's static key, the derived keys of
// both ends, the packet cipher's sequence field and replay window, and the entropy pool.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/io/net/SessionCrypto.h"

namespace session_crypto_test
{
using namespace session_crypto;

// Holds a pool reference for the test and makes the shared secret of one exchange.
class SessionCryptoTest : public ::testing::Test
{
protected:
    std::unique_ptr<SessionRandom> random;
    uint8_t staticPublic[PUBLIC_KEY_SIZE] = {};
    uint8_t staticPrivate[PRIVATE_KEY_SIZE] = {};

    void SetUp() override
    {
        ASSERT_TRUE(EntropyPool::acquire());
        random = SessionRandom::create();
        ASSERT_NE(random, nullptr);
        ASSERT_TRUE(SessionKeyExchange::generateKeyPair(*random, staticPublic, staticPrivate));
    }
    void TearDown() override
    {
        random.reset();
        EntropyPool::release();
    }
    // Runs the exchange; false when the answer does not verify.
    bool exchange(const uint8_t* initiatorKnownKey, uint8_t* initiatorSecret, uint8_t* responderSecret)
    {
        auto responder =
            SessionKeyExchange::createResponder(staticPublic, PUBLIC_KEY_SIZE, staticPrivate, PRIVATE_KEY_SIZE, *random);
        auto initiator = SessionKeyExchange::createInitiator(initiatorKnownKey, PUBLIC_KEY_SIZE);
        if (responder == nullptr || initiator == nullptr || !initiator->generateEphemeral(*random))
            return false;
        uint8_t answer[ANSWER_SIZE];
        if (!responder->answerChallenge(initiator->ephemeralPublicKey(), answer, responderSecret))
            return false;
        return initiator->verifyAnswer(answer, initiatorSecret);
    }
    void pair(SessionCipher& initiator, SessionCipher& responder)
    {
        uint8_t a[SHARED_SECRET_SIZE];
        uint8_t b[SHARED_SECRET_SIZE];
        ASSERT_TRUE(exchange(staticPublic, a, b));
        initiator.deriveSessionKeys(a, true);
        responder.deriveSessionKeys(b, false);
    }
};

std::vector<uint8_t> seal(SessionCipher& cipher, const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> packet(body);
    packet.resize(body.size() + PACKET_OVERHEAD);
    size_t length = 0;
    EXPECT_TRUE(cipher.encryptPacket(packet.data(), packet.size(), body.size(), length));
    EXPECT_EQ(length, packet.size());
    return packet;
}

bool open(SessionCipher& cipher, std::vector<uint8_t> packet, std::vector<uint8_t>* body = nullptr)
{
    size_t length = 0;
    if (!cipher.decryptPacket(packet.data(), packet.size(), length))
        return false;
    if (body != nullptr)
        body->assign(packet.begin(), packet.begin() + long(length));
    return true;
}

TEST_F(SessionCryptoTest, BothEndsAgreeOnlyWithTheRightStaticKey)
{
    uint8_t a[SHARED_SECRET_SIZE];
    uint8_t b[SHARED_SECRET_SIZE];
    ASSERT_TRUE(exchange(staticPublic, a, b));
    EXPECT_EQ(std::memcmp(a, b, SHARED_SECRET_SIZE), 0);

    uint8_t otherPublic[PUBLIC_KEY_SIZE];
    uint8_t otherPrivate[PRIVATE_KEY_SIZE];
    ASSERT_TRUE(SessionKeyExchange::generateKeyPair(*random, otherPublic, otherPrivate));
    EXPECT_FALSE(exchange(otherPublic, a, b));

    SessionCipher initiator;
    SessionCipher responder;
    pair(initiator, responder);
    uint8_t proofI[PROOF_SIZE];
    uint8_t proofR[PROOF_SIZE];
    initiator.computeProof(proofI);
    responder.computeProof(proofR);
    EXPECT_TRUE(equalInConstantTime(proofI, proofR, PROOF_SIZE));
}

TEST_F(SessionCryptoTest, ChallengeOffTheCurveFailsAndTheResponderStaysReady)
{
    auto responder =
        SessionKeyExchange::createResponder(staticPublic, PUBLIC_KEY_SIZE, staticPrivate, PRIVATE_KEY_SIZE, *random);
    ASSERT_NE(responder, nullptr);
    uint8_t bogus[PUBLIC_KEY_SIZE];
    std::memset(bogus, 0x01, sizeof(bogus));
    uint8_t answer[ANSWER_SIZE];
    uint8_t secret[SHARED_SECRET_SIZE];
    EXPECT_FALSE(responder->answerChallenge(bogus, answer, secret));

    auto initiator = SessionKeyExchange::createInitiator(staticPublic, PUBLIC_KEY_SIZE);
    ASSERT_TRUE(initiator->generateEphemeral(*random));
    ASSERT_TRUE(responder->answerChallenge(initiator->ephemeralPublicKey(), answer, secret));
    uint8_t initiatorSecret[SHARED_SECRET_SIZE];
    EXPECT_TRUE(initiator->verifyAnswer(answer, initiatorSecret));
    // Keys of the wrong size are refused.
    EXPECT_EQ(SessionKeyExchange::createResponder(staticPublic, 63, staticPrivate, PRIVATE_KEY_SIZE, *random), nullptr);
}

TEST_F(SessionCryptoTest, FirstPacketOfEachDirectionIsAcceptedOnceAndTamperingIsRefused)
{
    SessionCipher initiator;
    SessionCipher responder;
    pair(initiator, responder);
    const std::vector<uint8_t> body = {'h', 'e', 'l', 'l', 'o'};
    for (auto [sender, receiver] : {std::pair{&initiator, &responder}, std::pair{&responder, &initiator}})
    {
        uint64_t first = sender->sendCounter();
        EXPECT_EQ(receiver->highestReceivedCounter(), first);
        std::vector<uint8_t> packet = seal(*sender, body);
        EXPECT_EQ(sender->sendCounter(), first + 1);

        std::vector<uint8_t> flipped = packet;
        flipped[body.size()] ^= 0x01; // first tag byte: also changes the decoded counter field
        std::vector<uint8_t> flippedLast = packet;
        flippedLast[body.size() + 11] ^= 0x80; // last tag byte
        EXPECT_FALSE(open(*receiver, flippedLast));
        EXPECT_EQ(receiver->highestReceivedCounter(), first);
        EXPECT_FALSE(receiver->replayBit(0));

        std::vector<uint8_t> received;
        ASSERT_TRUE(open(*receiver, packet, &received));
        EXPECT_EQ(received, body);
        EXPECT_EQ(receiver->highestReceivedCounter(), first + 1);
        EXPECT_TRUE(receiver->replayBit(0));
        EXPECT_FALSE(open(*receiver, packet));
        EXPECT_FALSE(open(*receiver, flipped));
        EXPECT_EQ(receiver->highestReceivedCounter(), first + 1);
    }
    // A packet shorter than the trailer is refused.
    std::vector<uint8_t> tiny(14, 0);
    EXPECT_FALSE(open(responder, tiny));
}

TEST_F(SessionCryptoTest, ReplayWindowSpans1024Numbers)
{
    SessionCipher initiator;
    SessionCipher responder;
    pair(initiator, responder);
    std::vector<std::vector<uint8_t>> packets;
    for (int i = 0; i < 1026; ++i)
        packets.push_back(seal(initiator, {uint8_t(i), uint8_t(i >> 8)}));
    ASSERT_TRUE(open(responder, packets[1025]));
    EXPECT_FALSE(open(responder, packets[1])); // 1,024 older
    EXPECT_TRUE(open(responder, packets[2]));  // 1,023 older: once
    EXPECT_FALSE(open(responder, packets[2]));
    EXPECT_TRUE(open(responder, packets[1024]));
    EXPECT_TRUE(open(responder, packets[500]));
}

TEST_F(SessionCryptoTest, SystemAndLibraryCiphersGiveIdenticalPackets)
{
    SessionCipher systemI(true);
    SessionCipher systemR(true);
    SessionCipher libraryI(false);
    SessionCipher libraryR(false);
    uint8_t a[SHARED_SECRET_SIZE];
    uint8_t b[SHARED_SECRET_SIZE];
    ASSERT_TRUE(exchange(staticPublic, a, b));
    systemI.deriveSessionKeys(a, true);
    libraryI.deriveSessionKeys(a, true);
    systemR.deriveSessionKeys(b, false);
    libraryR.deriveSessionKeys(b, false);
    EXPECT_TRUE(systemI.usesSystemCipher());
    EXPECT_FALSE(libraryI.usesSystemCipher());
    for (size_t size : {size_t(0), size_t(1), size_t(16), size_t(1200), size_t(5000)})
    {
        std::vector<uint8_t> body(size);
        for (size_t i = 0; i < size; ++i)
            body[i] = uint8_t(i * 7);
        std::vector<uint8_t> fromSystem = seal(systemI, body);
        std::vector<uint8_t> fromLibrary = seal(libraryI, body);
        EXPECT_EQ(fromSystem, fromLibrary);
        std::vector<uint8_t> out;
        EXPECT_TRUE(open(libraryR, fromSystem, &out));
        EXPECT_EQ(out, body);
        EXPECT_TRUE(open(systemR, fromLibrary, &out));
        EXPECT_EQ(out, body);
    }
}

TEST_F(SessionCryptoTest, EncryptNeedsRoomForTheTrailer)
{
    SessionCipher initiator;
    SessionCipher responder;
    pair(initiator, responder);
    std::vector<uint8_t> buffer(20);
    size_t length = 0;
    EXPECT_FALSE(initiator.encryptPacket(buffer.data(), buffer.size(), 6, length));
    EXPECT_TRUE(initiator.encryptPacket(buffer.data(), buffer.size(), 5, length));
}

namespace failing_source
{
bool fail(void*, size_t)
{
    return false;
}
}

TEST(EntropyPool, FailingRandomSourceLeavesThePoolUnavailable)
{
    ASSERT_FALSE(EntropyPool::isAvailable());
    EntropyPool::setRandomSource(failing_source::fail);
    EXPECT_FALSE(EntropyPool::acquire());
    EXPECT_FALSE(EntropyPool::isAvailable());
    EXPECT_EQ(SessionRandom::create(), nullptr);
    EntropyPool::setRandomSource(nullptr);
    ASSERT_TRUE(EntropyPool::acquire());
    auto random = SessionRandom::create();
    ASSERT_NE(random, nullptr);
    // Draws across the 512-byte buffer differ and are not all zero.
    std::vector<uint8_t> a(700);
    std::vector<uint8_t> b(700);
    random->generate(a.data(), a.size());
    random->generate(b.data(), b.size());
    EXPECT_NE(a, b);
    EXPECT_NE(a, std::vector<uint8_t>(700, 0));
    random.reset();
    EntropyPool::release();
    EXPECT_FALSE(EntropyPool::isAvailable());
}
}
