// The mod list cipher and the cached content hash of mod files.
#include <gtest/gtest.h>

#include <cryptopp/aes.h>
#include <cryptopp/modes.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/io/net/AESCipher.h"
#include "base/io/net/ModHashCache.h"
#include "base/misc/Md5Hash.h"
#include "support/TestUtil.h"

namespace
{
const uint8_t KEY[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Encrypts raw blocks (no padding added) under KEY with a zero vector.
std::vector<uint8_t> encryptBlocks(const std::vector<uint8_t>& plain)
{
    const uint8_t iv[16] = {};
    CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption encryption(KEY, 16, iv);
    std::vector<uint8_t> out(plain.size());
    encryption.ProcessData(out.data(), plain.data(), plain.size());
    return out;
}

std::vector<uint8_t> withLastBlockTail(size_t plainBytes, uint8_t tailValue, size_t total)
{
    std::vector<uint8_t> plain(total);
    for (size_t i = 0; i < plainBytes; ++i)
        plain[i] = static_cast<uint8_t>('a' + i % 26);
    for (size_t i = plainBytes; i < total; ++i)
        plain[i] = tailValue;
    return plain;
}

std::string md5Hex(const std::string& bytes)
{
    uint8_t digest[16];
    Md5Hash::compute(bytes.data(), bytes.size(), digest);
    static const char DIGITS[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : digest)
    {
        out += DIGITS[b >> 4];
        out += DIGITS[b & 15];
    }
    return out;
}
}

TEST(AESCipher, PaddedAndExactLengthDecryption)
{
    struct Case
    {
        const char* name;
        size_t plainBytes;
        uint8_t tail;
        bool padded;
        uint32_t outputLength;
        int32_t expected;
    };
    const Case cases[] = {
        {"full padding block", 16, 16, true, 0, 16},
        {"padding of four", 28, 4, true, 0, 28},
        {"last byte zero", 16, 0, true, 0, -1},
        {"last byte 17", 15, 17, true, 0, -1},
        {"output too small", 28, 4, true, 20, -1},
        {"exact length, zero tail", 20, 0, false, 20, 20},
        {"exact length, non-zero tail", 20, 1, false, 20, -1},
        {"exact length, 16 short", 16, 0, false, 16, -1},
    };
    AESCipher cipher(KEY);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> plain = withLastBlockTail(c.plainBytes, c.tail, 32);
        const std::vector<uint8_t> encrypted = encryptBlocks(plain);
        std::vector<uint8_t> output(64, 0xEE);
        EXPECT_EQ(cipher.decrypt(encrypted.data(), 32, c.padded, c.outputLength, output.data()), c.expected);
        if (c.expected > 0)
        {
            EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + c.expected, output.begin()));
            EXPECT_EQ(output[c.expected], 0xEE);
        }
        // Nothing is written past what the caller allowed.
        if (c.outputLength != 0)
        {
            EXPECT_EQ(output[c.outputLength], 0xEE);
        }
    }
    uint8_t out[16];
    EXPECT_EQ(cipher.decrypt(nullptr, 16, true, 0, out), 0);
    EXPECT_EQ(cipher.decrypt(out, 0, true, 0, out), 0);
    EXPECT_EQ(cipher.decrypt(out, 15, true, 0, out), -1);
}

class ModHashCacheTest : public testing::Test
{
protected:
    void SetUp() override { FileManager::getInstance().addFileLoader(&mLoader); }
    void TearDown() override { FileManager::getInstance().removeFileLoader(&mLoader); }

    std::string hash(const std::string& path, const char* text, bool useCache = true)
    {
        char out[33] = {};
        if (!ModHashCache::getInstance().computeHash(path.c_str(), text, out, useCache))
            return "none";
        return out;
    }

    NativeFileLoader mLoader{0, ""};
    testutil::TempDir mDir;
};

TEST_F(ModHashCacheTest, DigestCoversBytesAndTextAndFollowsChanges)
{
    const std::string path = mDir.file("mod.zip");
    ASSERT_TRUE(testutil::writeFileBytes(path, "content"));
    EXPECT_EQ(hash(path, "mod"), md5Hex("contentmod"));
    EXPECT_EQ(hash(path, ""), md5Hex("content"));
    EXPECT_EQ(hash(path, "mod", false), md5Hex("contentmod"));

    const std::string empty = mDir.file("empty.zip");
    ASSERT_TRUE(testutil::writeFileBytes(empty, ""));
    EXPECT_EQ(hash(empty, "text"), md5Hex("text"));

    // A changed file is hashed again once its entry is invalidated.
    ASSERT_TRUE(testutil::writeFileBytes(path, "other content"));
    ModHashCache::getInstance().invalidate(path.c_str(), "mod");
    EXPECT_EQ(hash(path, "mod"), md5Hex("other contentmod"));

    // A file that went away drops its entry and gives no hash.
    std::filesystem::remove(path);
    ModHashCache::getInstance().invalidate(path.c_str(), "mod");
    EXPECT_EQ(hash(path, "mod"), "none");
    EXPECT_EQ(hash(mDir.file("missing.zip"), "x", false), "none");
}

TEST_F(ModHashCacheTest, ZazOutsideInternalModsIsAPlainFile)
{
    const std::string path = mDir.file("pack.zaz");
    ASSERT_TRUE(testutil::writeFileBytes(path, "zaz bytes"));
    EXPECT_EQ(hash(path, "t"), md5Hex("zaz bytest"));
}
