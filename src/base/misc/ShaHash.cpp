#include "base/misc/ShaHash.h"

#include <crypto++/sha.h>

ShaHash::ShaHash(Algorithm algorithm)
{
    if (algorithm == Algorithm::Sha1)
        mSha1 = new CryptoPP::SHA1();
    else
        mSha256 = new CryptoPP::SHA256();
}

ShaHash::~ShaHash()
{
    delete mSha1;
    delete mSha256;
}

void ShaHash::update(const void* data, size_t length)
{
    const CryptoPP::byte* bytes = static_cast<const CryptoPP::byte*>(data);
    if (mSha1)
        mSha1->Update(bytes, length);
    else
        mSha256->Update(bytes, length);
}

void ShaHash::final(uint8_t* digest)
{
    if (mSha1)
        mSha1->Final(digest);
    else
        mSha256->Final(digest);
}

uint32_t ShaHash::getDigestSize() const
{
    return mSha1 ? static_cast<uint32_t>(CryptoPP::SHA1::DIGESTSIZE) : static_cast<uint32_t>(CryptoPP::SHA256::DIGESTSIZE);
}
