#include "base/3d/proceduralplacement/ProceduralPlacementMask.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>

#include "base/2d/ImageDesc.h"
#include "base/2d/ImageUtil.h"
#include "base/2d/PixelFormatUtil.h"
#include "base/3d/proceduralplacement/ProceduralPlacementManager.h"
#include "base/io/FileSystemUtil.h"
#include "base/io/MemoryBufferedFile.h"
#include "base/misc/Base64.h"
#include "base/misc/Log.h"
#include "base/misc/ShaHash.h"
#include "base/misc/StringUtil.h"

namespace procedural_placement_mask_detail
{
constexpr uint32_t ID_BLOCK_SIZE = 256;

using CellOperation = float (*)(float a, float b);

struct NamedOperation
{
    const char* text;
    CellOperation operation;
};

// Matched byte-exact in this order; anything else leaves the combination all 0.
const NamedOperation OPERATIONS[] = {
    {"and", [](float a, float b) { return a > 0.0f && b > 0.0f ? a : 0.0f; }},
    {"and not", [](float a, float b) { return a > 0.0f && b == 0.0f ? a : 0.0f; }},
    {"or", [](float a, float b) { return a > 0.0f ? a : (b > 0.0f ? b : 0.0f); }},
    {"+", [](float a, float b) { return a + b; }},
    {"-", [](float a, float b) { return a - b; }},
    {"*", [](float a, float b) { return a * b; }},
    {"/", [](float a, float b) { return b == 0.0f ? 0.0f : a / b; }},
    {"<", [](float a, float b) { return a < b ? 255.0f : 0.0f; }},
    {">", [](float a, float b) { return a > b ? 255.0f : 0.0f; }},
    {"==", [](float a, float b) { return a == b ? 255.0f : 0.0f; }},
    {"!=", [](float a, float b) { return a != b ? 255.0f : 0.0f; }},
};

CellOperation findOperation(const char* text)
{
    for (const NamedOperation& op : OPERATIONS)
    {
        if (std::strcmp(op.text, text) == 0)
            return op.operation;
    }
    return nullptr;
}

// Operand cell for a result cell, each axis scaled by its own ratio and clamped: operands of another
// aspect ratio must not be read past their last row.
inline uint32_t scaledIndex(uint32_t index, uint32_t operandSize, uint32_t frameSize)
{
    const uint64_t scaled = uint64_t(index) * operandSize / frameSize;
    return uint32_t(std::min<uint64_t>(scaled, operandSize - 1));
}

// 8-bit grey bytes of a loaded image, converting the layouts a paint program writes; false for
// anything that is not one byte per cell after conversion (block-compressed data above all).
bool toGreyBytes(const ImageDesc& image, std::vector<uint8_t>& out, const std::string& path)
{
    const uint64_t cells = uint64_t(image.width) * image.height;
    const uint32_t channels = image.numChannels == 0 ? 1 : image.numChannels;
    const bool plainLayout = image.format == IF_R || image.format == IF_RGB || image.format == IF_RGBA ||
                             image.format == IF_BGR || image.format == IF_BGRA || image.format == IF_UNKNOWN;
    if (image.data == nullptr || cells == 0 || !plainLayout || image.textureType != TT_2D)
    {
        Log::getInstance().printError("Error: Mask image '%s' is not an 8-bit grey, RGB or RGBA image.\n",
                                      path.c_str());
        return false;
    }
    if (image.dataType == IDT_UNSIGNED_SHORT && channels == 1 && image.dataSize >= cells * 2)
    {
        out.resize(cells);
        const uint8_t* source = image.data;
        for (uint64_t i = 0; i < cells; ++i)
        {
            uint16_t value;
            std::memcpy(&value, source + i * 2, 2);
            out[i] = uint8_t((uint32_t(value) * 255 + 32767) / 65535);
        }
        return true;
    }
    if (image.dataType != IDT_UNSIGNED_BYTE || image.dataSize < cells * channels)
    {
        Log::getInstance().printError("Error: Mask image '%s' is not an 8-bit grey, RGB or RGBA image.\n",
                                      path.c_str());
        return false;
    }
    out.resize(cells);
    if (channels == 1)
    {
        std::memcpy(out.data(), image.data, cells);
        return true;
    }
    const bool bgr = image.format == IF_BGR || image.format == IF_BGRA;
    PixelFormat format = PF_UNKNOWN;
    if (channels == 4)
        format = bgr ? PF_BYTE_BGRA32 : PF_BYTE_RGBA32;
    else if (channels == 3)
        format = bgr ? PF_BYTE_BGR24 : PF_BYTE_RGB24;
    if (format == PF_UNKNOWN)
    {
        Log::getInstance().printError("Error: Mask image '%s' has %u channels; masks take 1, 3 or 4.\n",
                                      path.c_str(), channels);
        return false;
    }
    std::vector<uint8_t> rgba;
    const uint8_t* source = image.data;
    PixelFormat sourceFormat = format;
    if (channels == 3)
    {
        // The converters reach grey from four channels only.
        rgba.resize(cells * 4);
        PixelFormatUtil::convertPixelFormat(image.data, 0, 0, format, rgba.data(), 0, 0,
                                            bgr ? PF_BYTE_BGRA32 : PF_BYTE_RGBA32, image.width, image.height, 1);
        source = rgba.data();
        sourceFormat = bgr ? PF_BYTE_BGRA32 : PF_BYTE_RGBA32;
    }
    PixelFormatUtil::convertPixelFormat(source, 0, 0, sourceFormat, out.data(), 0, 0, PF_BYTE_R8, image.width,
                                        image.height, 1);
    return true;
}
} // namespace procedural_placement_mask_detail

void MaskRect::unite(const MaskRect& other)
{
    minX = std::min(minX, other.minX);
    maxX = std::max(maxX, other.maxX);
    minY = std::min(minY, other.minY);
    maxY = std::max(maxY, other.maxY);
}

// --- Ids ---

std::string MaskId::fromDigest(const uint8_t* digest)
{
    char* text = nullptr;
    base64Encode(digest, 20, true, text);
    std::string id = text ? text : "";
    delete[] text;
    return id;
}

void MaskId::addBlock(ShaHash& hash, const std::string& text)
{
    uint8_t block[procedural_placement_mask_detail::ID_BLOCK_SIZE] = {};
    std::memcpy(block, text.data(), std::min<size_t>(text.size(), sizeof(block) - 1));
    hash.update(block, sizeof(block));
}

void MaskId::addText(ShaHash& hash, const std::string& text)
{
    hash.update(text.data(), text.size());
}

std::string MaskId::finish(ShaHash& hash)
{
    uint8_t digest[20];
    hash.final(digest);
    return fromDigest(digest);
}

std::string MaskId::format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    char* text = vformatToNewArray(format, args);
    va_end(args);
    std::string result = text ? text : "";
    delete[] text;
    return result;
}

std::string MaskId::ofBlock(const std::string& text)
{
    ShaHash hash;
    addBlock(hash, text);
    return finish(hash);
}

std::string ProceduralPlacementMask::computeFileId(const char* filePath, const char* contextText)
{
    return MaskId::ofBlock(std::string(filePath ? filePath : "") + (contextText ? contextText : ""));
}

std::string ProceduralPlacementMask::computeCombinedId(const ProceduralPlacementMask& first, const char* operatorText,
                                                       const ProceduralPlacementMask& second)
{
    ShaHash hash;
    MaskId::addText(hash, first.mId);
    MaskId::addText(hash, second.mId);
    MaskId::addBlock(hash, operatorText ? operatorText : "");
    return MaskId::finish(hash);
}

// --- Construction ---

ProceduralPlacementMask::ProceduralPlacementMask() : mId(MaskId::ofBlock(std::string())) {}

ProceduralPlacementMask::ProceduralPlacementMask(const char* name, const char* filePath, const char* contextText)
    : mName(name ? name : ""), mContextText(contextText ? contextText : ""), mFilePath(filePath ? filePath : ""),
      mId(computeFileId(filePath, contextText))
{
}

ProceduralPlacementMask::ProceduralPlacementMask(ProceduralPlacementMask* first, const char* operatorText,
                                                 ProceduralPlacementMask* second)
    : mIsIndexMask(first->isIndexMask()), mId(computeCombinedId(*first, operatorText, *second)),
      mOperands{first, second}, mOperatorText(operatorText ? operatorText : "")
{
    combine(first, mOperatorText.c_str(), second);
}

ProceduralPlacementMask::ProceduralPlacementMask(const ProceduralPlacementMask& other)
    : mName(other.mName), mContextText(other.mContextText), mFilePath(other.mFilePath), mWidth(other.mWidth),
      mHeight(other.mHeight), mRandomState(other.mRandomState), mIsIndexMask(other.mIsIndexMask)
{
    other.copyTo(*this);
}

ProceduralPlacementMask::~ProceduralPlacementMask() = default;

void ProceduralPlacementMask::allocateGrid(uint32_t width, uint32_t height)
{
    mWidth = width;
    mHeight = height;
    mGrid.assign(size_t(width) * height, 0.0f);
}

// --- Grid ---

void ProceduralPlacementMask::copyTo(ProceduralPlacementMask& target) const
{
    if (mGrid.empty())
        return;
    const size_t count = size_t(target.mWidth) * target.mHeight;
    target.mGrid.assign(count, 0.0f);
    std::copy_n(mGrid.begin(), std::min(count, mGrid.size()), target.mGrid.begin());
}

void ProceduralPlacementMask::evaluate()
{
    std::vector<float> values(size_t(mWidth) * mHeight, 0.0f);
    for (uint32_t row = 0; row < mHeight; ++row)
    {
        for (uint32_t col = 0; col < mWidth; ++col)
            values[size_t(row) * mWidth + col] = sampleAt(col, row);
    }
    mGrid = std::move(values);
}

std::unique_ptr<ProceduralPlacementMask> ProceduralPlacementMask::clone() const
{
    return std::make_unique<ProceduralPlacementMask>(*this);
}

float* ProceduralPlacementMask::getData()
{
    if (mGrid.empty())
        evaluate();
    return mGrid.data();
}

float ProceduralPlacementMask::sampleAt(uint32_t col, uint32_t row) const
{
    if (mGrid.empty() || col >= mWidth || row >= mHeight)
        return 0.0f;
    const float value = mGrid[size_t(row) * mWidth + col];
    if (mBinary)
        return value > 0.0f ? 255.0f : 0.0f;
    return value;
}

uint32_t ProceduralPlacementMask::toCellByte(float value)
{
    // Casting a float outside the integer range is undefined; such cells count as 0.
    if (!(value > -9.0e18f && value < 9.0e18f))
        return 0;
    return uint32_t(static_cast<int64_t>(value)) & 0xFF;
}

bool ProceduralPlacementMask::drawPresence(uint32_t b)
{
    if (b == 0)
        return false;
    const uint64_t old = mRandomState;
    mRandomState = old * 6364136223846793005ull + 16045502177538435072ull;
    const uint32_t shifted = uint32_t((old >> 45) ^ (old >> 27));
    const uint32_t rotation = uint32_t(old >> 59);
    const uint32_t output = (shifted >> rotation) | (shifted << ((32 - rotation) & 31));
    return (output & 0xFF) <= b;
}

bool ProceduralPlacementMask::testPresence(uint32_t col, uint32_t row)
{
    return drawPresence(toCellByte(sampleAt(col, row)));
}

void ProceduralPlacementMask::writeRegion(int32_t x, int32_t y, uint32_t w, uint32_t h, const uint8_t* bytes)
{
    if (mGrid.empty())
        mGrid.assign(size_t(mWidth) * mHeight, 0.0f);
    const int64_t row0 = std::clamp<int64_t>(y, 0, int64_t(mHeight) - 1);
    const int64_t row1 = std::clamp<int64_t>(int64_t(y) + h, 0, mHeight);
    const int64_t col0 = std::clamp<int64_t>(x, 0, int64_t(mWidth) - 1);
    const int64_t col1 = std::clamp<int64_t>(int64_t(x) + w, 0, mWidth);
    for (int64_t row = row0; row < row1; ++row)
    {
        for (int64_t col = col0; col < col1; ++col)
            mGrid[size_t(row) * mWidth + size_t(col)] = float(bytes[size_t(row - y) * w + size_t(col - x)]);
    }
}

void ProceduralPlacementMask::readRegion(int32_t x, int32_t y, uint32_t w, uint32_t h, uint8_t* out) const
{
    for (uint32_t i = 0; i < h; ++i)
    {
        const uint32_t row = uint32_t(std::clamp<int64_t>(int64_t(y) + i, 0, int64_t(mHeight) - 1));
        for (uint32_t j = 0; j < w; ++j)
        {
            const uint32_t col = uint32_t(std::clamp<int64_t>(int64_t(x) + j, 0, int64_t(mWidth) - 1));
            out[size_t(i) * w + j] = uint8_t(toCellByte(sampleAt(col, row)));
        }
    }
}

void ProceduralPlacementMask::getPositiveBounds(uint32_t& minX, uint32_t& maxX, uint32_t& minY, uint32_t& maxY)
{
    minX = mWidth;
    maxX = 0;
    minY = mHeight;
    maxY = 0;
    const float* data = getData();
    for (uint32_t row = 0; row < mHeight; ++row)
    {
        for (uint32_t col = 0; col < mWidth; ++col)
        {
            if (data[size_t(row) * mWidth + col] > 0.0f)
            {
                minX = std::min(minX, col);
                maxX = std::max(maxX, col);
                minY = std::min(minY, row);
                maxY = std::max(maxY, row);
            }
        }
    }
}

// --- Files ---

bool ProceduralPlacementMask::loadFromFile()
{
    ImageDesc image;
    if (mFilePath.empty() || !ImageUtil::loadImage(mFilePath.c_str(), false, image, 0, true, false))
    {
        delete[] image.data;
        delete[] image.compressedSizes;
        Log::getInstance().printError("Error: Failed to load mask image '%s'.\n", mFilePath.c_str());
        return false;
    }
    std::vector<uint8_t> bytes;
    const bool usable = procedural_placement_mask_detail::toGreyBytes(image, bytes, mFilePath);
    const uint32_t width = image.width;
    const uint32_t height = image.height;
    delete[] image.data;
    delete[] image.compressedSizes;
    if (!usable)
        return false;
    mWidth = width;
    mHeight = height;
    mGrid.resize(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i)
        mGrid[i] = float(bytes[i]);
    return true;
}

bool ProceduralPlacementMask::writeGreyImage(const std::string& path, const std::vector<uint8_t>& bytes,
                                             uint32_t width, uint32_t height)
{
    ImageDesc image;
    image.width = width;
    image.height = height;
    image.numChannels = 1;
    image.dataType = IDT_UNSIGNED_BYTE;
    image.format = IF_R;
    image.dataSize = width * height;
    image.data = const_cast<uint8_t*>(bytes.data());
    MemoryBufferedFile encoded(uint32_t(std::max<size_t>(bytes.size() / 4, 1024)));
    const bool encodedOk = ImageUtil::saveImageToFile(&encoded, path.c_str(), image);
    image.data = nullptr;
    if (!encodedOk || !writeFile(path.c_str(), encoded.getData(), uint32_t(encoded.getSize())))
    {
        Log::getInstance().printError("Error: Could not write mask image '%s'.\n", path.c_str());
        return false;
    }
    return true;
}

bool ProceduralPlacementMask::save(const char* overridePath)
{
    if (mGrid.empty())
    {
        evaluate();
        ProceduralPlacementManager::getInstance().logTiming("Could not save mask.");
        return false;
    }
    std::vector<uint8_t> bytes(mGrid.size());
    for (size_t i = 0; i < mGrid.size(); ++i)
        bytes[i] = uint8_t(toCellByte(mGrid[i]));
    const std::string path = overridePath && *overridePath ? std::string(overridePath) : mFilePath;
    return writeGreyImage(path, bytes, mWidth, mHeight);
}

// --- Combination and updates ---

void ProceduralPlacementMask::combine(ProceduralPlacementMask* first, const char* operatorText,
                                      ProceduralPlacementMask* second)
{
    ProceduralPlacementMask* large = first->mWidth > second->mWidth ? first : second;
    // An index combination keeps the first operand's cells, since its indices are the first's.
    ProceduralPlacementMask* frame = keepsFirstOperandCells() ? first : large;
    const uint32_t width = frame->mWidth;
    const uint32_t height = frame->mHeight;
    mWidth = width;
    mHeight = height;
    mGrid.assign(size_t(width) * height, 0.0f);
    const auto operation = procedural_placement_mask_detail::findOperation(operatorText ? operatorText : "");
    if (operation == nullptr)
        return;
    const float* a = first->getData();
    const float* b = second->getData();
    const uint32_t aw = first->mWidth, ah = first->mHeight, bw = second->mWidth, bh = second->mHeight;
    using procedural_placement_mask_detail::scaledIndex;
    for (uint32_t r = 0; r < height; ++r)
    {
        const size_t aRow = size_t(scaledIndex(r, ah, height)) * aw;
        const size_t bRow = size_t(scaledIndex(r, bh, height)) * bw;
        float* out = mGrid.data() + size_t(r) * width;
        if (aw == width && bw == width)
        {
            for (uint32_t c = 0; c < width; ++c)
                out[c] = operation(a[aRow + c], b[bRow + c]);
            continue;
        }
        for (uint32_t c = 0; c < width; ++c)
            out[c] = operation(a[aRow + scaledIndex(c, aw, width)], b[bRow + scaledIndex(c, bw, width)]);
    }
}

void ProceduralPlacementMask::collectBounds(MaskRect& rect) const
{
    for (const ProceduralPlacementMask* operand : mOperands)
        operand->collectBounds(rect);
    rect.unite(mDirtyRect);
}

void ProceduralPlacementMask::updateRegion(const MaskRect&)
{
    if (mOperands.size() == 2)
        combine(mOperands[0], mOperatorText.c_str(), mOperands[1]);
}

void ProceduralPlacementMask::refreshDirtyRegion(ProceduralPlacementMask& mask)
{
    MaskRect rect;
    mask.collectBounds(rect);
    if (rect.isEmpty() && !mask.mOperands.empty())
        return;
    mask.updateRegion(rect);
    ProceduralPlacementManager::getInstance().mArea.unite(rect);
}

void ProceduralPlacementMask::mergeOr(ProceduralPlacementMask& other)
{
    ProceduralPlacementMask merged(this, "or", &other);
    if (merged.hasGrid())
    {
        const size_t count = size_t(mWidth) * mHeight;
        mGrid.assign(count, 0.0f);
        std::copy_n(merged.mGrid.begin(), std::min(count, merged.mGrid.size()), mGrid.begin());
    }
}

// --- Index masks ---

ProceduralPlacementIndexMask::ProceduralPlacementIndexMask(const char* name, const char* filePath,
                                                           const char* contextText)
    : ProceduralPlacementMask(name, filePath, contextText)
{
    // Whoever builds one means an index mask; the flag decides how thresholds read it.
    mIsIndexMask = true;
}

ProceduralPlacementIndexMask::ProceduralPlacementIndexMask(ProceduralPlacementMask* first, const char* operatorText,
                                                           ProceduralPlacementMask* second)
    : ProceduralPlacementMask(*first)
{
    mId = computeCombinedId(*first, operatorText, *second);
    mOperands = {first, second};
    mOperatorText = operatorText ? operatorText : "";
    if (auto* index = dynamic_cast<ProceduralPlacementIndexMask*>(first))
    {
        mIndexNames = index->mIndexNames;
        mIndices = index->mIndices;
    }
    combine(first, mOperatorText.c_str(), second);
}

ProceduralPlacementIndexMask::ProceduralPlacementIndexMask(const ProceduralPlacementIndexMask& other)
    : ProceduralPlacementMask(other), mIndices(other.mIndices), mIndexNames(other.mIndexNames)
{
    mIsIndexMask = true;
}

ProceduralPlacementIndexMask::~ProceduralPlacementIndexMask() = default;

std::unique_ptr<ProceduralPlacementMask> ProceduralPlacementIndexMask::clone() const
{
    return std::make_unique<ProceduralPlacementIndexMask>(*this);
}

bool ProceduralPlacementIndexMask::loadFromFile()
{
    if (!ProceduralPlacementMask::loadFromFile())
        return false;
    mIndices.resize(mGrid.size());
    for (size_t i = 0; i < mGrid.size(); ++i)
    {
        mIndices[i] = uint32_t(mGrid[i]);
        mGrid[i] = 255.0f;
    }
    return true;
}

bool ProceduralPlacementIndexMask::save(const char* overridePath)
{
    if (mIndices.empty())
    {
        evaluate();
        ProceduralPlacementManager::getInstance().logTiming("Could not save index mask.");
        return false;
    }
    std::vector<uint8_t> bytes(mIndices.size());
    for (size_t i = 0; i < mIndices.size(); ++i)
        bytes[i] = uint8_t(mIndices[i] & 0xFF);
    const std::string path = overridePath && *overridePath ? std::string(overridePath) : mFilePath;
    return writeGreyImage(path, bytes, mWidth, mHeight);
}

void ProceduralPlacementIndexMask::writeRegion(int32_t x, int32_t y, uint32_t w, uint32_t h, const uint8_t* bytes)
{
    if (mIndices.size() != size_t(mWidth) * mHeight)
        mIndices.assign(size_t(mWidth) * mHeight, 0);
    const int64_t row0 = std::clamp<int64_t>(y, 0, int64_t(mHeight) - 1);
    const int64_t row1 = std::clamp<int64_t>(int64_t(y) + h, 0, mHeight);
    const int64_t col0 = std::clamp<int64_t>(x, 0, int64_t(mWidth) - 1);
    const int64_t col1 = std::clamp<int64_t>(int64_t(x) + w, 0, mWidth);
    for (int64_t row = row0; row < row1; ++row)
    {
        for (int64_t col = col0; col < col1; ++col)
            mIndices[size_t(row) * mWidth + size_t(col)] = bytes[size_t(row - y) * w + size_t(col - x)];
    }
}

float ProceduralPlacementIndexMask::sampleAt(uint32_t col, uint32_t row) const
{
    if (col >= mWidth || row >= mHeight)
        return 0.0f;
    const size_t i = size_t(row) * mWidth + col;
    return i < mIndices.size() ? float(mIndices[i]) : 0.0f;
}

bool ProceduralPlacementIndexMask::testPresence(uint32_t col, uint32_t row)
{
    const size_t i = size_t(row) * mWidth + col;
    const float value = i < mGrid.size() ? mGrid[i] : 0.0f;
    return drawPresence(toCellByte(value));
}
