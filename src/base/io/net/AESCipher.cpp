#include "base/io/net/AESCipher.h"

#include <cryptopp/aes.h>
#include <cryptopp/modes.h>

#include <cstring>

struct AESCipher::Impl
{
    uint8_t iv[16] = {};
    CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption decryption;
};

AESCipher::AESCipher(const uint8_t* key) : mImpl(std::make_unique<Impl>())
{
    mImpl->decryption.SetKeyWithIV(key, 16, mImpl->iv, sizeof(mImpl->iv));
}

AESCipher::~AESCipher() = default;

int32_t AESCipher::decrypt(const uint8_t* input, uint32_t inputLength, bool padded, uint32_t outputLength,
                           uint8_t* output)
{
    if (input == nullptr || inputLength == 0)
        return 0;
    if (inputLength % 16 != 0 || inputLength > 0x7FFFFFF0u)
        return -1;
    // Every call starts a fresh chain.
    mImpl->decryption.Resynchronize(mImpl->iv, sizeof(mImpl->iv));
    const uint32_t leadingBytes = inputLength - 16;
    uint32_t p = 0;
    if (!padded)
    {
        // Checked before anything is written, so output never receives more than outputLength.
        p = inputLength - outputLength;
        if (outputLength > inputLength || p >= 16)
            return -1;
    }
    else if (outputLength != 0 && leadingBytes > outputLength)
    {
        return -1;
    }
    if (leadingBytes > 0)
        mImpl->decryption.ProcessData(output, input, leadingBytes);
    uint8_t last[16];
    mImpl->decryption.ProcessData(last, input + leadingBytes, 16);
    if (padded)
    {
        p = last[15];
        if (p == 0 || p > 16)
            return -1;
        for (uint32_t i = 16 - p; i < 16; ++i)
        {
            if (last[i] != p)
                return -1;
        }
        if (outputLength != 0 && inputLength - p > outputLength)
            return -1;
    }
    else
    {
        for (uint32_t i = 16 - p; i < 16; ++i)
        {
            if (last[i] != 0)
                return -1;
        }
    }
    std::memcpy(output + leadingBytes, last, 16 - p);
    return static_cast<int32_t>(inputLength - p);
}
