#pragma once
// MD5 through Crypto++, for content keys (the shader archive's hashes and its file name); not for
// anything that needs to resist an attacker. Keeps the Crypto++ headers out of its users.
#include <cstddef>
#include <cstdint>

namespace CryptoPP
{
namespace Weak1
{
class MD5;
}
}

class Md5Hash
{
public:
    static constexpr uint32_t DIGEST_SIZE = 16;

    Md5Hash();
    ~Md5Hash();
    Md5Hash(const Md5Hash&) = delete;
    Md5Hash& operator=(const Md5Hash&) = delete;

    void update(const void* data, size_t length);
    void updateU32(uint32_t value);  // little-endian
    void updateU16(uint16_t value);  // little-endian
    void updateU8(uint8_t value) { update(&value, 1); }
    // Writes the 16-byte digest and restarts the hash.
    void final(uint8_t* digest);

    // The digest of one buffer.
    static void compute(const void* data, size_t length, uint8_t* digest);

private:
    CryptoPP::Weak1::MD5* mMd5;
};
