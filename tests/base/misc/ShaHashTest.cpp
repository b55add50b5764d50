#include "base/misc/ShaHash.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace sha_hash_test
{
std::string hexDigest(ShaHash& hash)
{
    uint8_t digest[32] = {};
    hash.final(digest);
    std::string out;
    char hex[3];
    for (uint32_t i = 0; i < hash.getDigestSize(); ++i)
    {
        std::snprintf(hex, sizeof(hex), "%02x", digest[i]);
        out += hex;
    }
    return out;
}
}

TEST(ShaHash, BuildsExactlyTheRequestedHash)
{
    struct Case
    {
        ShaHash::Algorithm algorithm;
        uint32_t digestSize;
        const char* abcDigest;
    };
    const Case cases[] = {
        {ShaHash::Algorithm::Sha1, 20, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {ShaHash::Algorithm::Sha256, 32, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    };
    for (const Case& c : cases)
    {
        ShaHash hash(c.algorithm);
        EXPECT_EQ(hash.getSha1() != nullptr, c.algorithm == ShaHash::Algorithm::Sha1);
        EXPECT_EQ(hash.getSha256() != nullptr, c.algorithm == ShaHash::Algorithm::Sha256);
        EXPECT_EQ(hash.getDigestSize(), c.digestSize);
        hash.update("a", 1);
        hash.update("bc", 2);
        EXPECT_EQ(sha_hash_test::hexDigest(hash), c.abcDigest);
        // Final restarts the hash, so one object serves many keys.
        hash.update("abc", 3);
        EXPECT_EQ(sha_hash_test::hexDigest(hash), c.abcDigest);
    }
    EXPECT_NE(ShaHash().getSha1(), nullptr);
}

TEST(ShaHash, HashesWholeZeroPaddedKeyBuffer)
{
    // Placement keys hash all 256 bytes of a zeroed buffer; the empty text's key comes from this.
    uint8_t buffer[256] = {};
    ShaHash hash;
    hash.update(buffer, sizeof(buffer));
    EXPECT_EQ(sha_hash_test::hexDigest(hash), "b376885ac8452b6cbf9ced81b1080bfd570d9b91");
}
