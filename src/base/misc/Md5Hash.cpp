#include "base/misc/Md5Hash.h"

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <crypto++/md5.h>
#undef CRYPTOPP_ENABLE_NAMESPACE_WEAK

Md5Hash::Md5Hash() : mMd5(new CryptoPP::Weak1::MD5()) {}

Md5Hash::~Md5Hash() { delete mMd5; }

void Md5Hash::update(const void* data, size_t length)
{
    mMd5->Update(static_cast<const CryptoPP::byte*>(data), length);
}

void Md5Hash::updateU32(uint32_t value)
{
    uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                        static_cast<uint8_t>(value >> 24)};
    update(bytes, 4);
}

void Md5Hash::updateU16(uint16_t value)
{
    uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    update(bytes, 2);
}

void Md5Hash::final(uint8_t* digest) { mMd5->Final(digest); }

void Md5Hash::compute(const void* data, size_t length, uint8_t* digest)
{
    Md5Hash hash;
    hash.update(data, length);
    hash.final(digest);
}
