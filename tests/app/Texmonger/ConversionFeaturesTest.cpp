#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "TexmongerTestUtil.h"
#include "app/Texmonger/CommandLine.h"
#include "app/Texmonger/ConversionDriver.h"
#include "app/Texmonger/TextureCacheClient.h"
#include "app/Texmonger/TextureConversion.h"
#include "base/2d/ImageUtil.h"
#include "base/io/ExternalProcess.h"
#include "base/io/net/CurlHTTPSRequest.h"
#include "support/CaptureLogSink.h"

namespace conversion_features_test
{
using PixelFunction = std::function<void(uint32_t x, uint32_t y, uint8_t* rgba)>;

void writeImage(const std::string& path, uint32_t width, uint32_t height, uint32_t channels, const PixelFunction& pixel)
{
    std::vector<uint8_t> pixels(size_t(width) * height * channels);
    uint8_t rgba[4];
    for (uint32_t y = 0; y < height; ++y)
    {
        for (uint32_t x = 0; x < width; ++x)
        {
            pixel(x, y, rgba);
            for (uint32_t c = 0; c < channels; ++c)
                pixels[(size_t(y) * width + x) * channels + c] = rgba[c];
        }
    }
    ImageDesc image;
    image.width = width;
    image.height = height;
    image.numChannels = channels;
    image.format = channels == 4 ? IF_RGBA : channels == 3 ? IF_RGB : IF_R;
    image.dataType = IDT_UNSIGNED_BYTE;
    image.data = pixels.data();
    image.dataSize = static_cast<uint32_t>(pixels.size());
    ASSERT_TRUE(ImageUtil::savePng(path.c_str(), image));
}

// An image record that frees its data.
struct LoadedImage : ImageDesc
{
    ~LoadedImage()
    {
        delete[] data;
        delete[] compressedSizes;
    }
    // Offset of a level in the chain of an uncompressed image of bytesPerPixel.
    size_t levelOffset(uint32_t level, uint32_t bytesPerPixel) const
    {
        size_t offset = 0;
        for (uint32_t l = 0; l < level; ++l)
            offset += size_t(std::max(width >> l, 1u)) * std::max(height >> l, 1u) * bytesPerPixel;
        return offset;
    }
};

void load(const std::string& path, LoadedImage& image)
{
    ASSERT_TRUE(ImageUtil::loadImage(path.c_str(), false, image, 0, false, false)) << path;
}

// A noisy normal map: neighbouring normals lean apart, so averaged levels become shorter.
void writeNoisyNormals(const std::string& path, uint32_t size)
{
    writeImage(path, size, size, 3, [](uint32_t x, uint32_t y, uint8_t* rgba) {
        bool odd = ((x ^ y) & 1) != 0;
        rgba[0] = odd ? 230 : 25;
        rgba[1] = 128;
        rgba[2] = 180;
    });
}

void writeSpecular(const std::string& path, uint32_t width, uint32_t height)
{
    writeImage(path, width, height, 4, [](uint32_t, uint32_t, uint8_t* rgba) {
        rgba[0] = 200;
        rgba[1] = 90;
        rgba[2] = 40;
        rgba[3] = 255;
    });
}

TextureConversion makeConversion(const std::string& target, const std::vector<std::string>& sources)
{
    TextureConversion conversion;
    conversion.setDefaults(target, sources);
    conversion.disableCacheServer = true;
    return conversion;
}

// A certificate for 127.0.0.1, made for the test.
bool makeCertificate(const testutil::TempDir& dir)
{
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                                "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
                                dir.file("key.pem") + "' -out '" + dir.file("cert.pem") + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// The stand-in cache server; mode "store" keeps what is posted, "error" answers 500 with a body.
class CacheServer
{
public:
    CacheServer(const testutil::TempDir& dir, const char* mode) : mLogPath(dir.file("cache-requests.log"))
    {
        testutil::writeFileBytes(mLogPath, "");
        const std::string portPath = dir.file("cache-port");
        std::filesystem::remove(portPath);
        if (!mProcess.start("python3",
                            {TEXTURE_CACHE_SERVER_SCRIPT, mode, mLogPath, portPath, dir.file("cert.pem"),
                             dir.file("key.pem")},
                            nullptr, ExternalProcess::FLAG_KILL_WITH_OWNER))
            return;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline && mPort == 0)
        {
            mPort = std::atoi(testutil::readFileBytes(portPath).c_str());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    uint32_t port() const { return static_cast<uint32_t>(mPort); }
    std::vector<std::string> requests() const
    {
        std::vector<std::string> lines;
        std::string text = testutil::readFileBytes(mLogPath);
        size_t start = 0;
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start, end - start));
        return lines;
    }

private:
    ExternalProcess mProcess;
    std::string mLogPath;
    int mPort = 0;
};

// Points the process-wide cache at the server for one test.
class ScopedCacheServer
{
public:
    ScopedCacheServer(const testutil::TempDir& dir, uint32_t port)
    {
        CurlHTTPSRequest::initGlobal();
        TextureCacheServer server;
        server.host = "127.0.0.1";
        server.port = port;
        server.certificateFile = dir.file("cert.pem");
        TextureCacheClient::setServer(server);
        TextureCacheClient::resetAvailability();
    }
    ~ScopedCacheServer()
    {
        TextureCacheClient::setServer(TextureCacheServer());
        TextureCacheClient::resetAvailability();
    }
};
}

using namespace conversion_features_test;

TEST(TexmongerConversionFeatures, RoughnessIsCorrectedFromTheCompanionNormalMap)
{
    texmonger_test::ensureNativeFileLoader();
    testutil::TempDir dir;
    writeSpecular(dir.file("s_specular.png"), 64, 64);

    // A flat normal map (128, 128, 255) changes nothing.
    writeImage(dir.file("s_normal.png"), 64, 64, 3, [](uint32_t, uint32_t, uint8_t* rgba) {
        rgba[0] = 128;
        rgba[1] = 128;
        rgba[2] = 255;
    });
    TextureConversion plain = makeConversion(dir.file("plain.dds"), {dir.file("s_specular.png")});
    plain.roughnessChannel = 1;
    plain.formatId = 14;
    testutil::CaptureLogSink log;
    ASSERT_TRUE(convertTexture(plain, true)) << log.all();
    TextureConversion flat = makeConversion(dir.file("flat.dds"), {dir.file("s_specular.png")});
    flat.formatId = 14;
    ASSERT_EQ(flat.roughnessChannel, 2);
    ASSERT_EQ(flat.companionNormalMap, dir.file("s_normal.png"));
    ASSERT_TRUE(convertTexture(flat, true)) << log.all();
    LoadedImage plainImage;
    LoadedImage flatImage;
    load(dir.file("plain.dds"), plainImage);
    load(dir.file("flat.dds"), flatImage);
    ASSERT_EQ(plainImage.dataSize, flatImage.dataSize);
    EXPECT_EQ(std::memcmp(plainImage.data, flatImage.data, plainImage.dataSize), 0);

    // A noisy one lowers R in level 1 and below and leaves level 0 as it was.
    writeNoisyNormals(dir.file("s_normal.png"), 64);
    TextureConversion noisy = makeConversion(dir.file("noisy.dds"), {dir.file("s_specular.png")});
    noisy.formatId = 14;
    ASSERT_TRUE(convertTexture(noisy, true)) << log.all();
    LoadedImage noisyImage;
    load(dir.file("noisy.dds"), noisyImage);
    ASSERT_EQ(noisyImage.maxMipLevel, plainImage.maxMipLevel);
    ASSERT_GE(noisyImage.maxMipLevel, 2u);
    EXPECT_EQ(std::memcmp(noisyImage.data, plainImage.data, plainImage.levelOffset(1, 4)), 0);
    for (uint32_t level = 1; level <= noisyImage.maxMipLevel; ++level)
    {
        const size_t offset = plainImage.levelOffset(level, 4);
        EXPECT_LT(noisyImage.data[offset], plainImage.data[offset]) << level;
        EXPECT_EQ(noisyImage.data[offset + 1], plainImage.data[offset + 1]) << level;
    }
    EXPECT_EQ(log.all().find("Error"), std::string::npos) << log.all();
}

TEST(TexmongerConversionFeatures, RoughnessWithAnotherAspectRatioIsSkippedWithAWarning)
{
    texmonger_test::ensureNativeFileLoader();
    testutil::TempDir dir;
    writeSpecular(dir.file("s_specular.png"), 256, 128);
    writeNoisyNormals(dir.file("s_normal.png"), 256);
    TextureConversion plain = makeConversion(dir.file("plain.dds"), {dir.file("s_specular.png")});
    plain.roughnessChannel = 1;
    plain.formatId = 14;
    testutil::CaptureLogSink log;
    ASSERT_TRUE(convertTexture(plain, true));
    log.clear();
    TextureConversion skipped = makeConversion(dir.file("skipped.dds"), {dir.file("s_specular.png")});
    skipped.formatId = 14;
    ASSERT_TRUE(convertTexture(skipped, true)) << log.all();
    EXPECT_NE(log.all().find(
                  "Warning: Failed to do roughness correction (aspect ratio mismatch), disabling roughness correction.\n"),
              std::string::npos)
        << log.all();
    LoadedImage plainImage;
    LoadedImage skippedImage;
    load(dir.file("plain.dds"), plainImage);
    load(dir.file("skipped.dds"), skippedImage);
    ASSERT_EQ(plainImage.dataSize, skippedImage.dataSize);
    EXPECT_EQ(std::memcmp(plainImage.data, skippedImage.data, plainImage.dataSize), 0);
}

TEST(TexmongerConversionFeatures, DownscaleFactors)
{
    texmonger_test::ensureNativeFileLoader();
    testutil::TempDir dir;
    auto grey = [](uint32_t x, uint32_t y, uint8_t* rgba) {
        rgba[0] = rgba[1] = rgba[2] = static_cast<uint8_t>((x * 3 + y) & 0xFF);
        rgba[3] = 255;
    };
    writeImage(dir.file("a256.png"), 256, 256, 4, grey);
    writeImage(dir.file("a512.png"), 512, 512, 4, grey);
    struct Case
    {
        const char* source;
        float factor;
        int32_t numMipmaps;
        uint32_t width;
    };
    const Case cases[] = {{"a256.png", 2.0f, -1, 128}, {"a512.png", 3.0f, 0, 168}};
    testutil::CaptureLogSink log;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.factor);
        TextureConversion conversion = makeConversion(dir.file("out.dds"), {dir.file(c.source)});
        conversion.formatId = 14;
        conversion.downScaleFactor = c.factor;
        conversion.numMipmaps = c.numMipmaps;
        conversion.ignoreTimestamp = true;
        conversion.ignoreHash = true;
        ASSERT_TRUE(convertTexture(conversion, true)) << log.all();
        LoadedImage image;
        load(dir.file("out.dds"), image);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.width);
        EXPECT_EQ(image.maxMipLevel > 0, c.numMipmaps != 0);
    }
}

TEST(TexmongerConversionFeatures, AlphaTexturesBecomeDistanceFields)
{
    texmonger_test::ensureNativeFileLoader();
    testutil::TempDir dir;
    // A white disc on black in a grey-scale image.
    const float radius = 80.0f;
    writeImage(dir.file("leaf_alpha.png"), 256, 256, 1, [radius](uint32_t x, uint32_t y, uint8_t* rgba) {
        float dx = float(x) + 0.5f - 128.0f;
        float dy = float(y) + 0.5f - 128.0f;
        float inside = std::clamp(radius - std::sqrt(dx * dx + dy * dy) + 0.5f, 0.0f, 1.0f);
        rgba[0] = static_cast<uint8_t>(inside * 255.0f + 0.5f);
    });
    testutil::CaptureLogSink log;
    // The defaults of an alpha texture: bc4, half size, distance width 4, alpha boost.
    TextureConversion defaults = makeConversion(dir.file("leaf_alpha.dds"), {dir.file("leaf_alpha.png")});
    EXPECT_EQ(defaults.signedDistanceWidth, 4.0f);
    EXPECT_TRUE(defaults.mipmapAlphaBoost);
    ASSERT_TRUE(convertTexture(defaults, true)) << log.all();

    // As uncompressed bytes: the disc's edge decodes to one half in every level.
    TextureConversion readable = makeConversion(dir.file("leaf_r8.dds"), {dir.file("leaf_alpha.png")});
    readable.formatId = 9;
    // The coverage boost rescales the field's band to keep the supersampled coverage of each level,
    // which moves the small levels' edges; the field itself is checked without it.
    readable.mipmapAlphaBoost = false;
    ASSERT_TRUE(convertTexture(readable, true)) << log.all();
    LoadedImage image;
    load(dir.file("leaf_r8.dds"), image);
    ASSERT_EQ(image.width, 128u);
    ASSERT_GE(image.maxMipLevel, 4u);
    for (uint32_t level = 0; level <= image.maxMipLevel; ++level)
    {
        const uint32_t w = std::max(image.width >> level, 1u);
        const float scale = 256.0f / float(w);
        // The distance width, 4 source texels, in texels of this level.
        const float width = 4.0f / scale;
        const uint8_t* values = image.data + image.levelOffset(level, 1);
        int edges = 0;
        for (uint32_t y = 0; y < w; ++y)
        {
            for (uint32_t x = 0; x < w; ++x)
            {
                float dx = (float(x) + 0.5f) * scale - 128.0f;
                float dy = (float(y) + 0.5f) * scale - 128.0f;
                float signedDistance = (std::sqrt(dx * dx + dy * dy) - radius) / scale;
                float v = values[size_t(y) * w + x] / 255.0f;
                // Where the width spans at least half a texel the field follows the true distance;
                // below that one texel of blur moves a value across the whole range.
                if (width >= 0.5f && std::fabs(signedDistance) < 0.2f)
                {
                    EXPECT_NEAR(v, 0.5f - signedDistance / (2.0f * width), 0.15f) << level << " " << x << "," << y;
                    ++edges;
                }
                if (std::fabs(signedDistance) > 1.0f)
                    EXPECT_EQ(v > 0.5f, signedDistance < 0.0f) << level << " " << x << "," << y;
            }
        }
        if (width >= 0.5f)
            EXPECT_GT(edges, 0) << level;
    }
}

TEST(TexmongerConversionFeatures, CompanionNormalMapComesFromTheFileNameOnly)
{
    TextureConversion conversion;
    conversion.setDefaults("/data/my_maps/crate.dds", {"/data/my_maps/crate.png"});
    EXPECT_EQ(conversion.companionNormalMap, "");
    conversion.setDefaults("/data/my_maps/crate.dds", {"/data/my_maps/crate_specular.png"});
    EXPECT_EQ(conversion.companionNormalMap, "/data/my_maps/crate_normal.png");

    // Given normal maps replace the guess.
    ConversionOptions options;
    options.normalMapFiles = {"/elsewhere/n.png"};
    std::vector<TextureConversion> conversions = {conversion};
    applyOptionOverrides(conversions, options);
    EXPECT_EQ(conversions[0].companionNormalMap, "");
    EXPECT_EQ(conversions[0].normalMapImages, std::vector<std::string>{"/elsewhere/n.png"});
}

TEST(TexmongerConversionFeatures, SourcesLargerThan16384AreRefused)
{
    texmonger_test::ensureNativeFileLoader();
    testutil::TempDir dir;
    writeImage(dir.file("wide.png"), 16385, 4, 1, [](uint32_t, uint32_t, uint8_t* rgba) { rgba[0] = 1; });
    TextureConversion conversion = makeConversion(dir.file("wide.dds"), {dir.file("wide.png")});
    conversion.numMipmaps = 0;
    conversion.formatId = 9;
    testutil::CaptureLogSink log;
    EXPECT_FALSE(convertTexture(conversion, true));
    EXPECT_NE(log.all().find("Error: Input image is 16385x4; the largest supported size is 16384x16384."),
              std::string::npos)
        << log.all();
    EXPECT_FALSE(std::filesystem::exists(dir.file("wide.dds")));
}

TEST(TexmongerTextureCache, MissStoresAndASecondConversionHits)
{
    texmonger_test::ensureNativeFileLoader();
    testutil::TempDir dir;
    if (!makeCertificate(dir))
        GTEST_SKIP() << "openssl cannot make a test certificate";
    CacheServer server(dir, "store");
    ASSERT_NE(server.port(), 0u);
    ScopedCacheServer scoped(dir, server.port());
    writeImage(dir.file("a.png"), 64, 64, 4, [](uint32_t x, uint32_t y, uint8_t* rgba) {
        rgba[0] = static_cast<uint8_t>(x * 4);
        rgba[1] = static_cast<uint8_t>(y * 4);
        rgba[2] = 7;
        rgba[3] = 255;
    });
    testutil::CaptureLogSink log;
    TextureConversion first = makeConversion(dir.file("a.dds"), {dir.file("a.png")});
    first.disableCacheServer = false;
    first.formatId = 1;
    ASSERT_TRUE(convertTexture(first, true)) << log.all();
    std::vector<std::string> requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    ASSERT_EQ(requests[0].rfind("GET /?app=texture&key=1_", 0), 0u) << requests[0];
    const std::string key = requests[0].substr(std::string("GET /?app=texture&key=").size());
    EXPECT_EQ(key.size(), 2u + 32u);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef", 2), std::string::npos);
    EXPECT_EQ(requests[1], "POST /");
    EXPECT_EQ(requests[2], "PARTS app,key,value");

    // The same source into another folder: a hit, the same bytes, nothing stored.
    std::filesystem::create_directories(dir.file("other"));
    std::filesystem::copy_file(dir.file("a.png"), dir.file("other/a.png"));
    TextureConversion second = makeConversion(dir.file("other/a.dds"), {dir.file("other/a.png")});
    second.disableCacheServer = false;
    second.formatId = 1;
    ASSERT_TRUE(convertTexture(second, true)) << log.all();
    requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[3], "GET /?app=texture&key=" + key);
    EXPECT_EQ(testutil::readFileBytes(dir.file("other/a.dds")), testutil::readFileBytes(dir.file("a.dds")));

    // Switched off, nothing is asked.
    TextureConversion off = makeConversion(dir.file("off.dds"), {dir.file("a.png")});
    off.formatId = 1;
    ASSERT_TRUE(convertTexture(off, true));
    EXPECT_EQ(server.requests().size(), 4u);
    EXPECT_EQ(log.all().find("Error"), std::string::npos) << log.all();
}

TEST(TexmongerTextureCache, ServerErrorsAreMissesAndAnUnreachableServerTurnsTheCacheOff)
{
    texmonger_test::ensureNativeFileLoader();
    testutil::TempDir dir;
    if (!makeCertificate(dir))
        GTEST_SKIP() << "openssl cannot make a test certificate";
    writeImage(dir.file("a.png"), 32, 32, 4, [](uint32_t x, uint32_t, uint8_t* rgba) {
        rgba[0] = rgba[1] = rgba[2] = static_cast<uint8_t>(x * 8);
        rgba[3] = 255;
    });
    testutil::CaptureLogSink log;
    {
        CacheServer server(dir, "error");
        ASSERT_NE(server.port(), 0u);
        ScopedCacheServer scoped(dir, server.port());
        TextureConversion conversion = makeConversion(dir.file("a.dds"), {dir.file("a.png")});
        conversion.disableCacheServer = false;
        conversion.formatId = 14;
        ASSERT_TRUE(convertTexture(conversion, true)) << log.all();
        // The 500 page is a miss: the target holds the converted pixels, not the page.
        LoadedImage image;
        load(dir.file("a.dds"), image);
        EXPECT_EQ(image.width, 32u);
        EXPECT_EQ(image.data[4 * 31], 31 * 8);
        EXPECT_EQ(testutil::readFileBytes(dir.file("a.dds")).find("internal error page"), std::string::npos);
        EXPECT_EQ(server.requests().size(), 2u);
        EXPECT_TRUE(TextureCacheClient::isAvailable()) << "a server that answers is still used";
    }

    // Nothing listens on port 1: the first failure turns the cache off for the run.
    ScopedCacheServer scoped(dir, 1);
    TextureConversion first = makeConversion(dir.file("b.dds"), {dir.file("a.png")});
    first.disableCacheServer = false;
    first.formatId = 14;
    log.clear();
    ASSERT_TRUE(convertTexture(first, true)) << log.all();
    EXPECT_FALSE(TextureCacheClient::isAvailable());
    EXPECT_NE(log.all().find("Warning: Texture cache server lookup failed"), std::string::npos) << log.all();
    log.clear();
    TextureConversion second = makeConversion(dir.file("c.dds"), {dir.file("a.png")});
    second.disableCacheServer = false;
    second.formatId = 14;
    ASSERT_TRUE(convertTexture(second, true));
    EXPECT_EQ(log.all().find("cache"), std::string::npos) << log.all();
}
