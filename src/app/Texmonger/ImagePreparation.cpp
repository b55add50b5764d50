#include "app/Texmonger/ImagePreparation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/Texmonger/TextureConverter.h"
#include "base/2d/ImageUtil.h"
#include "base/2d/PixelFormatUtil.h"
#include "base/misc/Log.h"

uint32_t FloatImage::getLevelWidth(uint32_t level) const
{
    return std::max(width >> level, 1u);
}

uint32_t FloatImage::getLevelHeight(uint32_t level) const
{
    return std::max(height >> level, 1u);
}

uint32_t FloatImage::getLevelDepth(uint32_t level) const
{
    uint32_t d = depth;
    for (uint32_t l = 0; l < level && d >= 2; ++l)
        d /= 2;
    return d;
}

size_t FloatImage::getLevelSampleCount(uint32_t level) const
{
    return size_t(getLevelWidth(level)) * getLevelHeight(level) * getLevelDepth(level) * channels;
}

size_t FloatImage::getLevelOffset(uint32_t level) const
{
    size_t offset = 0;
    for (uint32_t l = 0; l < level; ++l)
        offset += getLevelSampleCount(l);
    return offset;
}

void PreparedImages::clear()
{
    processed.clear();
    distanceFields.clear();
    zImages.clear();
}

namespace image_preparation_detail
{
float decodeSrgb(float x)
{
    return x > 0.04045f ? std::pow(x * 0.94786733f + 0.052132703f, 2.4f) : x * 0.07739938f;
}

float encodeSrgb(float u)
{
    return u > 0.0031308f ? 1.055f * std::pow(u, 1.0f / 2.4f) - 0.055f : 12.92f * u;
}

// Samples of all levels of a chain with these dimensions.
size_t chainSampleCount(const FloatImage& image, uint32_t levels)
{
    return image.getLevelOffset(levels + 1);
}

// Samples of the longest chain the image could get (down to 1 x 1 x 1) with the given channels:
// buffers reserve it so that mipmaps are later made in place. Reserved room that is never written
// costs no memory.
size_t fullChainCapacity(const FloatImage& image, uint32_t channels)
{
    uint32_t levels = 0;
    while ((image.width >> levels) > 1 || (image.height >> levels) > 1 || (image.depth >> levels) > 1)
        ++levels;
    FloatImage shape;
    shape.width = image.width;
    shape.height = image.height;
    shape.depth = image.depth;
    shape.channels = channels;
    return shape.getLevelOffset(levels + 1);
}

// Integer kinds truncate; with round set they round to the nearest value instead.
void storeSample(uint8_t* out, ImageDataType type, float u, bool round = false)
{
    float bias = round ? 0.5f : 0.0f;
    switch (type)
    {
    case IDT_UNSIGNED_BYTE:
        *out = static_cast<uint8_t>((u >= 0.0f ? std::min(u, 1.0f) : 0.0f) * 255.0f + bias);
        break;
    case IDT_UNSIGNED_SHORT:
    {
        uint16_t value = static_cast<uint16_t>((u >= 0.0f ? std::min(u, 1.0f) : 0.0f) * 65535.0f + bias);
        std::memcpy(out, &value, 2);
        break;
    }
    case IDT_SIGNED_HALF:
    {
        uint16_t value = halfFromFloat(u);
        std::memcpy(out, &value, 2);
        break;
    }
    default:
        std::memcpy(out, &u, 4);
        break;
    }
}

constexpr uint32_t kMaxSourceDimension = 16384;

// Per-image rules before the conversion to floats.
bool checkSourceImage(const ImageDesc& image, uint32_t baseWidth, const PreparationSettings& settings,
                      const std::string& name)
{
    Log& log = Log::getInstance();
    // Float mip chains take 16 bytes a texel: larger sources would need gigabytes.
    if (image.width > kMaxSourceDimension || image.height > kMaxSourceDimension)
    {
        log.printError("Error: Input image is %ux%u; the largest supported size is %ux%u. (%s)\n", image.width,
                       image.height, kMaxSourceDimension, kMaxSourceDimension, name.c_str());
        return false;
    }
    if (settings.numMipmaps > 0 && (!isPowerOfTwo(baseWidth) || !isPowerOfTwo(image.height)))
    {
        log.printError("Error: Dimensions must be power of two when mipmaps are present or to be created. (%s)\n",
                       name.c_str());
        return false;
    }
    if (image.format < IF_R || image.format > IF_BC7)
    {
        log.printError("Error: Input image has invalid pixel format: %d (%s).\n", static_cast<int>(image.format),
                       name.c_str());
        return false;
    }
    if (image.format >= IF_BC1)
    {
        log.printError("Error: Input image has compressed pixel format (BCx).\n");
        return false;
    }
    if (image.dataType == IDT_SIGNED_BYTE || image.dataType == IDT_SIGNED_SHORT)
    {
        log.printError("Error: Input images with signed integer data type are not supported. (%s)\n", name.c_str());
        return false;
    }
    if (image.dataType == IDT_UNSIGNED_HALF || image.dataType == IDT_UNSIGNED_FLOAT)
    {
        log.printError("Error: Input images with unsigned float data type are not supported. (%s)\n", name.c_str());
        return false;
    }
    if (settings.signedDistanceWidth < 0.0f || settings.signedDistanceWidth > 0.0f)
    {
        if (settings.signedDistanceWidth < 0.0f)
        {
            log.printError("Error: Distance field computation requires a positive value. (%s)\n", name.c_str());
            return false;
        }
        if (image.numChannels == 2 || image.numChannels == 3)
        {
            log.printError("Error: Distance field computation requires one or four channels to be present. (%s)\n",
                           name.c_str());
            return false;
        }
        if (settings.textureType == 3)
        {
            log.printError("Error: Distance field computation is not supported for 3d textures. (%s)\n", name.c_str());
            return false;
        }
    }
    if (settings.mipmapAlphaBoost && settings.textureType == 3)
    {
        log.printError("Error: Distance field computation is not supported for 3d textures. (%s)\n", name.c_str());
        return false;
    }
    return true;
}

// Cuts the levels baked into the picture to the right of the base level out into a chain.
void extractInlinedLevels(FloatImage& image, uint32_t baseWidth, uint32_t levels, bool flip)
{
    FloatImage chain;
    chain.width = baseWidth;
    chain.height = image.height;
    chain.depth = 1;
    chain.channels = image.channels;
    chain.mipCount = levels;
    chain.samples.assign(chainSampleCount(chain, levels), 0.0f);
    uint32_t x = 0;
    for (uint32_t level = 0; level <= levels; ++level)
    {
        uint32_t w = chain.getLevelWidth(level);
        uint32_t h = chain.getLevelHeight(level);
        uint32_t top = flip ? image.height - h : 0;
        float* out = chain.samples.data() + chain.getLevelOffset(level);
        for (uint32_t y = 0; y < h; ++y)
        {
            const float* row = image.samples.data() + (size_t(top + y) * image.width + x) * image.channels;
            std::copy(row, row + size_t(w) * image.channels, out + size_t(y) * w * image.channels);
        }
        x += baseWidth >> level;
    }
    image.samples = std::move(chain.samples);
    image.width = baseWidth;
    image.mipCount = levels;
}

bool hasTrivialAlpha(const FloatImage& image)
{
    size_t count = image.getLevelSampleCount(0);
    for (size_t i = 3; i < count; i += 4)
    {
        if (image.samples[i] != 1.0f)
            return false;
    }
    return true;
}
}

std::unique_ptr<FloatImage> toFloatImage(const ImageDesc& image, bool srgb)
{
    using namespace image_preparation_detail;
    auto result = std::make_unique<FloatImage>();
    result->width = image.width;
    result->height = image.height;
    result->depth = std::max(image.depth, 1u);
    result->mipCount = image.maxMipLevel;
    result->channels = image.numChannels;
    result->bgrOrder = image.format == IF_BGR || image.format == IF_BGRA;
    result->unsignedNormalized = image.dataType == IDT_UNSIGNED_BYTE || image.dataType == IDT_UNSIGNED_SHORT;
    size_t count = chainSampleCount(*result, result->mipCount);
    uint32_t valueSize = ImageUtil::getTypeMemorySize(image.dataType);
    // The file layer gave us at least this much; a shorter buffer leaves the rest at zero. The
    // samples are appended rather than written over a zero-filled buffer: one pass over the memory
    // instead of two.
    size_t available = valueSize == 0 ? 0 : std::min<size_t>(count, image.dataSize / valueSize);
    result->samples.reserve(std::max(count, fullChainCapacity(*result, result->channels)));
    const uint8_t* in = image.data;
    for (size_t i = 0; i < available; ++i)
    {
        float value = 0.0f;
        switch (image.dataType)
        {
        case IDT_UNSIGNED_BYTE: value = in[i] * (1.0f / 255.0f); break;
        case IDT_UNSIGNED_SHORT:
        {
            uint16_t v;
            std::memcpy(&v, in + i * 2, 2);
            value = v * (1.0f / 65535.0f);
            break;
        }
        case IDT_SIGNED_HALF:
        {
            uint16_t v;
            std::memcpy(&v, in + i * 2, 2);
            value = floatFromHalf(v);
            break;
        }
        case IDT_SIGNED_FLOAT: std::memcpy(&value, in + i * 4, 4); break;
        default: break;
        }
        result->samples.push_back(srgb ? decodeSrgb(value) : value);
    }
    result->samples.resize(count, 0.0f);
    return result;
}

void expandToRGBA(FloatImage& image)
{
    uint32_t channels = image.channels;
    if (channels == 4 && !image.bgrOrder)
        return;
    size_t pixels = 0;
    for (uint32_t level = 0; level <= image.mipCount; ++level)
        pixels += size_t(image.getLevelWidth(level)) * image.getLevelHeight(level) * image.getLevelDepth(level);
    std::vector<float> rgba;
    rgba.reserve(std::max(pixels * 4, image_preparation_detail::fullChainCapacity(image, 4)));
    const float* in = image.samples.data();
    for (size_t p = 0; p < pixels; ++p, in += channels)
    {
        float pixel[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        for (uint32_t c = 0; c < channels && c < 4; ++c)
            pixel[c] = in[c];
        if (image.bgrOrder)
            std::swap(pixel[0], pixel[2]);
        for (uint32_t c = 0; c < 4; ++c)
            rgba.push_back(pixel[c]);
    }
    image.samples = std::move(rgba);
    image.channels = 4;
    image.bgrOrder = false;
}

std::unique_ptr<FloatImage> reconstructNormalZ(const FloatImage& image, int32_t normalMapFormat)
{
    if (normalMapFormat != 1)
        return nullptr;
    auto z = std::make_unique<FloatImage>();
    z->width = image.width;
    z->height = image.height;
    z->depth = image.depth;
    z->channels = 1;
    size_t pixels = size_t(image.width) * image.height * image.depth;
    z->samples.resize(pixels);
    for (size_t p = 0; p < pixels; ++p)
    {
        float x = image.samples[p * image.channels];
        float y = image.channels > 1 ? image.samples[p * image.channels + 1] : 0.0f;
        if (image.unsignedNormalized)
        {
            x = 2.0f * x - 1.0f;
            y = 2.0f * y - 1.0f;
        }
        z->samples[p] = std::sqrt(std::max(0.0f, 1.0f - x * x - y * y));
    }
    return z;
}

void normalizeNormals(float* samples, size_t pixelCount, bool unsignedNormalized, int32_t normalMapFormat,
                      float* zSamples)
{
    auto toVector = [unsignedNormalized](float v) { return unsignedNormalized ? 2.0f * v - 1.0f : v; };
    auto fromVector = [unsignedNormalized](float v) { return unsignedNormalized ? (v + 1.0f) * 0.5f : v; };
    if (normalMapFormat != 2 && zSamples == nullptr)
        return;
    for (size_t p = 0; p < pixelCount; ++p)
    {
        float* pixel = samples + p * 4;
        float x = toVector(pixel[0]);
        float y = toVector(pixel[1]);
        float z = normalMapFormat == 2 ? toVector(pixel[2]) : zSamples[p];
        float s = x * x + y * y + z * z;
        float k = s > 1e-6f ? 1.0f / std::sqrt(s) : 1.0f;
        pixel[0] = fromVector(x * k);
        pixel[1] = fromVector(y * k);
        if (normalMapFormat == 2)
            pixel[2] = fromVector(z * k);
        else
            zSamples[p] = z * k;
    }
}

void downsampleBox(float* destination, const float* source, uint32_t width, uint32_t height, uint32_t depth,
                   uint32_t channels)
{
    uint32_t outWidth = std::max(width / 2, 1u);
    uint32_t outHeight = std::max(height / 2, 1u);
    bool volume = depth >= 2;
    uint32_t outDepth = volume ? depth / 2 : 1;
    auto at = [&](uint32_t x, uint32_t y, uint32_t z, uint32_t c) {
        x = std::min(x, width - 1);
        y = std::min(y, height - 1);
        return source[((size_t(z) * height + y) * width + x) * channels + c];
    };
    for (uint32_t z = 0; z < outDepth; ++z)
    {
        for (uint32_t y = 0; y < outHeight; ++y)
        {
            for (uint32_t x = 0; x < outWidth; ++x)
            {
                for (uint32_t c = 0; c < channels; ++c)
                {
                    uint32_t sx = 2 * x;
                    uint32_t sy = 2 * y;
                    float sum = at(sx, sy, 2 * z, c) + at(sx + 1, sy, 2 * z, c) + at(sx, sy + 1, 2 * z, c) +
                                at(sx + 1, sy + 1, 2 * z, c);
                    if (volume)
                        sum += at(sx, sy, 2 * z + 1, c) + at(sx + 1, sy, 2 * z + 1, c) +
                               at(sx, sy + 1, 2 * z + 1, c) + at(sx + 1, sy + 1, 2 * z + 1, c);
                    destination[((size_t(z) * outHeight + y) * outWidth + x) * channels + c] =
                        sum * (volume ? 0.125f : 0.25f);
                }
            }
        }
    }
}

void generateMipmaps(FloatImage& image, uint32_t levels, bool normalize, int32_t normalMapFormat, FloatImage* zImage)
{
    using namespace image_preparation_detail;
    // The levels are appended behind the base in the image's own buffer, each as it is made; the
    // earlier steps leave room for a whole chain, so nothing is copied and only the smaller levels
    // are zero-filled before the filter writes them.
    const size_t baseCount = image.getLevelSampleCount(0);
    image.samples.resize(baseCount);
    image.samples.reserve(chainSampleCount(image, levels));
    for (uint32_t level = 1; level <= levels; ++level)
    {
        image.samples.resize(image.getLevelOffset(level) + image.getLevelSampleCount(level));
        downsampleBox(image.samples.data() + image.getLevelOffset(level),
                      image.samples.data() + image.getLevelOffset(level - 1), image.getLevelWidth(level - 1),
                      image.getLevelHeight(level - 1), image.getLevelDepth(level - 1), image.channels);
        if (normalize)
        {
            float* z = nullptr;
            if (zImage != nullptr && level <= zImage->mipCount)
                z = zImage->samples.data() + zImage->getLevelOffset(level);
            size_t pixels = image.getLevelSampleCount(level) / image.channels;
            normalizeNormals(image.samples.data() + image.getLevelOffset(level), pixels, image.unsignedNormalized,
                             normalMapFormat, z);
        }
    }
    image.mipCount = levels;
}

void computeDownscaleSizes(uint32_t halvings, float factor, uint32_t width, uint32_t height, DownscaleSizes& sizes)
{
    sizes.widths.clear();
    sizes.heights.clear();
    if (halvings == 0)
    {
        if (factor == 1.0f)
            return;
        float rest = factor;
        while (rest > 2.0f)
        {
            rest *= 0.5f;
            ++halvings;
        }
        if (rest > 1.0f)
        {
            auto scaled = [rest](uint32_t value) {
                uint32_t v = static_cast<uint32_t>(std::floor(value * (1.0f / rest) + 0.5f));
                return v < 4 ? 4u : v / 4 * 4;
            };
            width = scaled(width);
            height = scaled(height);
            sizes.widths.push_back(width);
            sizes.heights.push_back(height);
        }
    }
    for (uint32_t step = 0; step < halvings; ++step)
    {
        width = width < 8 ? 4 : width / 8 * 4;
        height = height < 8 ? 4 : height / 8 * 4;
        sizes.widths.push_back(width);
        sizes.heights.push_back(height);
    }
}

bool prepareImages(PreparationSettings& settings, PreparedImages& prepared)
{
    using namespace image_preparation_detail;
    SourceImageList& images = *settings.images;
    std::vector<std::string>& names = *settings.names;
    prepared.clear();
    if (images.empty())
        return false;
    std::vector<uint32_t> baseWidths;
    for (size_t i = 0; i < images.size(); ++i)
    {
        uint32_t width = images[i]->image.width;
        bool inlined = i < settings.inlinedMipmapFlags.size() && settings.inlinedMipmapFlags[i];
        baseWidths.push_back(inlined && !isPowerOfTwo(width) ? floorPowerOfTwo(width) : width);
    }
    if (!validateSourceConsistency(images, baseWidths, settings.label.c_str()))
        return false;
    TextureType firstKind = images[0]->image.textureType;
    if (firstKind == TT_CUBE || firstKind == TT_2D_ARRAY)
    {
        splitSourceFaces(images, names, settings.inlinedMipmapFlags);
        baseWidths.assign(images.size(), baseWidths[0]);
    }
    if (settings.textureType == 3 && images.size() > 1)
    {
        if (!buildVolumeFromSlices(images, names, settings.label.c_str()))
            return false;
        baseWidths.resize(1);
    }
    bool failed = false;
    for (size_t i = 0; i < images.size() && !failed; ++i)
    {
        const ImageDesc& source = images[i]->image;
        const std::string& name = names[i];
        if (!checkSourceImage(source, baseWidths[i], settings, name))
        {
            failed = true;
            break;
        }
        std::unique_ptr<FloatImage> image = toFloatImage(source, settings.srgb);
        if (settings.formatId == 7 &&
            std::any_of(image->samples.begin(), image->samples.end(), [](float v) { return v < 0.0f; }))
        {
            Log::getInstance().printError("Error: Input image for unsigned BC6 target contains negative float values (%s)\n",
                                          name.c_str());
            failed = true;
        }
        expandToRGBA(*image);
        bool inlined = i < settings.inlinedMipmapFlags.size() && settings.inlinedMipmapFlags[i];
        bool ownLevels = source.maxMipLevel > 0 || inlined;
        if (source.maxMipLevel == 0 && inlined)
            extractInlinedLevels(*image, baseWidths[i], settings.numMipmaps, settings.flip);
        if (source.numChannels == 4 &&
            (source.dataType == IDT_UNSIGNED_BYTE || source.dataType == IDT_UNSIGNED_SHORT) && hasTrivialAlpha(*image))
            Log::getInstance().printWarning("Warning: Image has four channels but alpha is trivial (%s)\n",
                                            name.c_str());
        if (failed)
            break;
        const bool withDistance = settings.signedDistanceWidth > 0.0f;
        std::unique_ptr<FloatImage> reference;
        if (withDistance || settings.mipmapAlphaBoost)
            reference = std::make_unique<FloatImage>(*image);
        std::unique_ptr<FloatImage> zImage;
        if (settings.normalMapFormat != 2 && (settings.normalizeMipmaps || settings.makeZImage))
            zImage = reconstructNormalZ(*image, settings.normalMapFormat);
        if (settings.textureType != 3 && !settings.downscaleSizes.widths.empty())
        {
            image->resample(settings.downscaleSizes);
            if (zImage != nullptr)
                zImage->resample(settings.downscaleSizes);
        }
        if (settings.normalizeImage && settings.normalMapFormat == 2)
            normalizeNormals(image->samples.data(), image->getLevelSampleCount(0) / 4, image->unsignedNormalized, 2,
                             nullptr);
        if (ownLevels && !settings.fullChain && image->mipCount > settings.numMipmaps)
        {
            // Attached levels below the 4-pixel limit the count was cut to are left out.
            image->mipCount = settings.numMipmaps;
            image->samples.resize(image_preparation_detail::chainSampleCount(*image, image->mipCount));
        }
        if (!ownLevels || settings.fullChain)
        {
            uint32_t levels = settings.fullChain ? countHalvingsAbove4(image->width, image->height) : settings.numMipmaps;
            if (zImage != nullptr)
                generateMipmaps(*zImage, levels, false, settings.normalMapFormat, nullptr);
            generateMipmaps(*image, levels, settings.normalizeMipmaps, settings.normalMapFormat, zImage.get());
        }
        const uint32_t alphaChannel = source.numChannels == 1 ? 0 : 3;
        if (settings.mipmapAlphaBoost)
            image->boostMipmapAlpha(*reference, alphaChannel, settings.mipmapAlphaBoostThresholds);
        if (withDistance)
        {
            const float w = settings.signedDistanceWidth;
            const bool perLevel = ownLevels;
            std::unique_ptr<FloatImage> distance;
            if (!perLevel || settings.mipmapAlphaBoost)
            {
                // The reference's alpha as distances mapped to 0 ... 1, 0.5 on the edge.
                distance = std::make_unique<FloatImage>();
                distance->width = reference->width;
                distance->height = reference->height;
                distance->channels = 1;
                distance->samples = extractChannel(reference->samples.data(), reference->width, reference->height,
                                                   reference->channels, alphaChannel);
                ImageUtil::computeSignedDistanceField(distance->width, distance->height, distance->samples.data());
                for (float& d : distance->samples)
                    d = 1.0f - (0.5f / w) * (w + d);
            }
            std::unique_ptr<FloatImage> field = image->buildDistanceField(
                *reference, distance != nullptr ? distance->samples.data() : nullptr, w, alphaChannel, perLevel);
            if (settings.mipmapAlphaBoost)
                field->boostMipmapAlpha(distance != nullptr ? *distance : *field, 0, settings.mipmapAlphaBoostThresholds);
            prepared.distanceFields.push_back(std::move(field));
        }
        reference.reset();
        prepared.processed.push_back(std::move(image));
        if (zImage != nullptr)
            prepared.zImages.push_back(std::move(zImage));
    }
    if (failed)
    {
        prepared.clear();
        return false;
    }
    return true;
}

void packOutputLevels(const PreparedImages& prepared, ConverterInput& input, bool srgb, uint32_t dropCount,
                      uint32_t channelCount)
{
    using namespace image_preparation_detail;
    uint32_t valueSize = ImageUtil::getTypeMemorySize(input.dataType);
    bool withDistance = prepared.distanceFields.size() == prepared.processed.size();
    for (size_t i = 0; i < prepared.processed.size(); ++i)
    {
        const FloatImage& image = *prepared.processed[i];
        size_t count = chainSampleCount(image, image.mipCount);
        std::vector<uint8_t> buffer(count * valueSize);
        for (size_t s = 0; s < count; ++s)
        {
            float u = image.samples[s];
            // The sRGB round trip is not exact in floats: truncating would turn 255 (opaque alpha
            // included) into 254 and shift a fifth of all values down by one.
            storeSample(buffer.data() + s * valueSize, input.dataType, srgb ? encodeSrgb(u) : u, srgb);
        }
        if (withDistance)
        {
            const FloatImage& field = *prepared.distanceFields[i];
            uint32_t channel = channelCount == 1 ? 0 : 3;
            for (uint32_t level = 0; level <= image.mipCount && level <= field.mipCount; ++level)
            {
                size_t pixels = image.getLevelSampleCount(level) / 4;
                size_t base = image.getLevelOffset(level);
                const float* values = field.samples.data() + field.getLevelOffset(level);
                for (size_t p = 0; p < pixels; ++p)
                    storeSample(buffer.data() + (base + p * 4 + channel) * valueSize, input.dataType,
                                std::clamp(values[p * field.channels], 0.0f, 1.0f));
            }
        }
        for (uint32_t level = dropCount; level <= image.mipCount; ++level)
        {
            uint32_t w = image.getLevelWidth(level);
            uint32_t h = image.getLevelHeight(level);
            size_t sliceBytes = size_t(w) * h * 4 * valueSize;
            size_t offset = image.getLevelOffset(level) * valueSize;
            for (uint32_t z = 0; z < image.getLevelDepth(level); ++z)
                input.surfaces.push_back({buffer.data() + offset + z * sliceBytes, w, h});
        }
        input.buffers.push_back(std::move(buffer));
    }
}
