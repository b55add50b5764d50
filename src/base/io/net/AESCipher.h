#pragma once
// Decrypts data encrypted with AES-128 in CBC mode under a fixed key and an all-zero initialisation
// vector: the mod list is delivered that way. One thread uses an object at a time.
#include <cstdint>
#include <memory>

class AESCipher
{
public:
    // Keys the cipher with the first 16 bytes of key.
    explicit AESCipher(const uint8_t* key);
    virtual ~AESCipher();
    AESCipher(const AESCipher&) = delete;
    AESCipher& operator=(const AESCipher&) = delete;

    // Plain bytes written to output: 0 for no input, -1 for malformed input (a length that is not a
    // whole number of blocks, bad padding, or more plain bytes than outputLength allows). padded
    // removes PKCS#7 padding; without it outputLength is the exact plain length. Never writes past
    // the length it returns.
    int32_t decrypt(const uint8_t* input, uint32_t inputLength, bool padded, uint32_t outputLength, uint8_t* output);

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};
