#pragma once
// Owner of one secure-hash object of Crypto++. The editor hashes formatted placement-mask and rule
// parameters with SHA-1 to get stable identity keys; the crash reporter uses SHA-256. Callers may
// use the Crypto++ object directly (the SHA-1 one when present, else the SHA-256 one) or the
// forwarding operations below, which keep the Crypto++ headers out of their files.
#include <cstddef>
#include <cstdint>

namespace CryptoPP
{
class SHA1;
class SHA256;
}

class ShaHash
{
public:
    enum class Algorithm { Sha1, Sha256 };

    // The editor's build hashes with SHA-1; the crash reporter asks for SHA-256.
    explicit ShaHash(Algorithm algorithm = Algorithm::Sha1);
    virtual ~ShaHash();
    ShaHash(const ShaHash&) = delete;
    ShaHash& operator=(const ShaHash&) = delete;

    CryptoPP::SHA1* getSha1() const { return mSha1; }
    CryptoPP::SHA256* getSha256() const { return mSha256; }

    void update(const void* data, size_t length);
    // Writes the digest (20 bytes for SHA-1, 32 for SHA-256) and restarts the hash.
    void final(uint8_t* digest);
    uint32_t getDigestSize() const;

private:
    CryptoPP::SHA1* mSha1 = nullptr;
    CryptoPP::SHA256* mSha256 = nullptr;
};
