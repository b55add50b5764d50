// The session packet cipher (encryptPacket then decryptPacket of 1,200-byte bodies) against
// OpenSSL's EVP AES-128-GCM encryption plus decryption of the same bodies; the session's pair
// should take at most 1.3 times as long.
#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <vector>

#include "base/io/net/SessionCrypto.h"

namespace session_cipher_bench
{
constexpr size_t BODY_SIZE = 1200;

void BM_SessionCipherEncryptDecrypt1200(benchmark::State& state)
{
    if (!EntropyPool::acquire())
    {
        state.SkipWithError("no random source");
        return;
    }
    {
        auto random = SessionRandom::create();
        uint8_t publicKey[session_crypto::PUBLIC_KEY_SIZE];
        uint8_t privateKey[session_crypto::PRIVATE_KEY_SIZE];
        SessionKeyExchange::generateKeyPair(*random, publicKey, privateKey);
        auto responder = SessionKeyExchange::createResponder(publicKey, sizeof(publicKey), privateKey,
                                                             sizeof(privateKey), *random);
        auto initiator = SessionKeyExchange::createInitiator(publicKey, sizeof(publicKey));
        initiator->generateEphemeral(*random);
        uint8_t answer[session_crypto::ANSWER_SIZE];
        uint8_t secretR[session_crypto::SHARED_SECRET_SIZE];
        uint8_t secretI[session_crypto::SHARED_SECRET_SIZE];
        responder->answerChallenge(initiator->ephemeralPublicKey(), answer, secretR);
        initiator->verifyAnswer(answer, secretI);
        SessionCipher sender(state.range(0) != 0);
        SessionCipher receiver(state.range(0) != 0);
        sender.deriveSessionKeys(secretI, true);
        receiver.deriveSessionKeys(secretR, false);
        std::vector<uint8_t> buffer(BODY_SIZE + session_crypto::PACKET_OVERHEAD, 0x42);
        for (auto _ : state)
        {
            size_t length = 0;
            size_t body = 0;
            sender.encryptPacket(buffer.data(), buffer.size(), BODY_SIZE, length);
            if (!receiver.decryptPacket(buffer.data(), length, body))
                state.SkipWithError("packet refused");
            benchmark::DoNotOptimize(buffer.data());
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(BODY_SIZE));
    }
    EntropyPool::release();
}
// 1: OpenSSL path, 0: Crypto++ path.
BENCHMARK(BM_SessionCipherEncryptDecrypt1200)->Arg(1)->Arg(0);

void BM_OpenSslGcmEncryptDecrypt1200(benchmark::State& state)
{
    uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    uint8_t nonce[12] = {};
    uint8_t tag[12];
    std::vector<uint8_t> buffer(BODY_SIZE, 0x42);
    EVP_CIPHER_CTX* encryption = EVP_CIPHER_CTX_new();
    EVP_CIPHER_CTX* decryption = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(encryption, EVP_aes_128_gcm(), nullptr, nullptr, nullptr);
    EVP_CIPHER_CTX_ctrl(encryption, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr);
    EVP_EncryptInit_ex(encryption, nullptr, nullptr, key, nullptr);
    EVP_DecryptInit_ex(decryption, EVP_aes_128_gcm(), nullptr, nullptr, nullptr);
    EVP_CIPHER_CTX_ctrl(decryption, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr);
    EVP_DecryptInit_ex(decryption, nullptr, nullptr, key, nullptr);
    uint64_t counter = 0;
    for (auto _ : state)
    {
        ++counter;
        for (int i = 0; i < 8; ++i)
            nonce[4 + i] = uint8_t(counter >> (8 * i));
        int length = 0;
        EVP_EncryptInit_ex(encryption, nullptr, nullptr, nullptr, nonce);
        EVP_EncryptUpdate(encryption, buffer.data(), &length, buffer.data(), int(BODY_SIZE));
        EVP_EncryptFinal_ex(encryption, buffer.data() + length, &length);
        EVP_CIPHER_CTX_ctrl(encryption, EVP_CTRL_GCM_GET_TAG, 12, tag);
        EVP_DecryptInit_ex(decryption, nullptr, nullptr, nullptr, nonce);
        EVP_DecryptUpdate(decryption, buffer.data(), &length, buffer.data(), int(BODY_SIZE));
        EVP_CIPHER_CTX_ctrl(decryption, EVP_CTRL_GCM_SET_TAG, 12, tag);
        if (EVP_DecryptFinal_ex(decryption, buffer.data() + length, &length) != 1)
            state.SkipWithError("tag refused");
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(BODY_SIZE));
    EVP_CIPHER_CTX_free(encryption);
    EVP_CIPHER_CTX_free(decryption);
}
BENCHMARK(BM_OpenSslGcmEncryptDecrypt1200);
}
