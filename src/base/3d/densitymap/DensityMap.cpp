#include "base/3d/densitymap/DensityMap.h"

#include <algorithm>
#include <cstring>

#include "base/2d/BitmapTile.h"
#include "base/2d/BitmapTileCache.h"
#include "base/2d/ImageDesc.h"
#include "base/2d/ImageUtil.h"
#include "base/3d/densitymap/ChunkedBitSquare.h"
#include "base/3d/densitymap/QdmFile.h"
#include "base/3d/densitymap/QrleFile.h"
#include "base/io/FileManager.h"
#include "base/io/LzmaCompression.h"
#include "base/io/PaletteChunk.h"
#include "base/misc/BitStream.h"
#include "base/misc/Log.h"
#include "base/misc/MathUtil.h"
#include "base/misc/PagedBitArray.h"
#include "base/misc/RLEUtil.h"

namespace density_map_detail
{
bool endsWith(const std::string& text, const char* suffix)
{
    size_t length = std::strlen(suffix);
    return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

// The path before its last "." (the whole path when it has none).
std::string stripExtension(const std::string& path)
{
    size_t dot = path.rfind('.');
    return dot == std::string::npos ? path : path.substr(0, dot);
}

uint32_t lowMask(uint32_t bits)
{
    return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
}

uint32_t nextPowerOfTwo(uint32_t value)
{
    uint32_t result = 1;
    while (result < value && result < 0x80000000u)
        result <<= 1;
    return result;
}

uint32_t readTileValue(const BitmapTile* tile, uint32_t index)
{
    switch (tile->format)
    {
    case FMT_RAW_8BPP:
        return static_cast<const uint8_t*>(tile->data)[index];
    case FMT_RAW_16BPP:
        return static_cast<const uint16_t*>(tile->data)[index];
    case FMT_RAW_32BPP:
        return static_cast<const uint32_t*>(tile->data)[index];
    default:
        return tile->info->defaultValue;
    }
}

void writeTileValue(BitmapTile* tile, uint32_t index, uint32_t value)
{
    switch (tile->format)
    {
    case FMT_RAW_8BPP:
        static_cast<uint8_t*>(tile->data)[index] = uint8_t(value);
        break;
    case FMT_RAW_16BPP:
        static_cast<uint16_t*>(tile->data)[index] = uint16_t(value);
        break;
    case FMT_RAW_32BPP:
        static_cast<uint32_t*>(tile->data)[index] = value;
        break;
    default:
        break;
    }
}
}

ResourceDesc* DensityMapDesc::clone() const
{
    auto* copy = new DensityMapDesc(*this);
    if (planar != 0)
    {
        copy->compressionRangeCount = 0;
        std::memset(copy->compressionRangeStarts, 0, sizeof(copy->compressionRangeStarts));
    }
    return copy;
}

bool DensityMapDesc::lessThan(const ResourceDesc& other) const
{
    const auto& o = static_cast<const DensityMapDesc&>(other);
    if (numChannels != o.numChannels)
        return numChannels < o.numChannels;
    if (numTypeIndexChannels != o.numTypeIndexChannels)
        return numTypeIndexChannels < o.numTypeIndexChannels;
    bool isPlanar = planar != 0;
    bool otherPlanar = o.planar != 0;
    if (isPlanar != otherPlanar)
        return isPlanar < otherPlanar;
    if (isPlanar)
        return false;
    if (compressionRangeCount != o.compressionRangeCount)
        return compressionRangeCount < o.compressionRangeCount;
    uint32_t count = std::min<uint32_t>(compressionRangeCount, MAX_RANGE_STARTS + 1);
    for (uint32_t i = 0; i + 1 < count; ++i)
    {
        if (compressionRangeStarts[i] != o.compressionRangeStarts[i])
            return compressionRangeStarts[i] < o.compressionRangeStarts[i];
    }
    return false;
}

// --- Save helper ---

DensityMap::DensityMapSaveHelper::DensityMapSaveHelper(const char* path, const char* threadName, uint8_t* qdmBytes,
                                                       uint32_t qdmSize)
    : SaveHelper(path, threadName), mQdmBytes(qdmBytes), mQdmSize(qdmSize)
{
}

DensityMap::DensityMapSaveHelper::DensityMapSaveHelper(const char* path, const char* threadName,
                                                       std::unique_ptr<PagedBitArray> planar, uint32_t width,
                                                       uint32_t height, uint32_t numChannels)
    : SaveHelper(path, threadName), mPlanar(std::move(planar)), mWidth(width), mHeight(height),
      mNumChannels(numChannels)
{
}

DensityMap::DensityMapSaveHelper::~DensityMapSaveHelper()
{
    // The writer reads the snapshot, which goes with this object's members.
    waitForWriter();
}

bool DensityMap::DensityMapSaveHelper::save(const char* path)
{
    if (mQdmBytes)
        return QdmFile::writeFile(path, mQdmBytes.get(), mQdmSize);
    if (mPlanar)
        return writeQrleFile(path, *mPlanar, mWidth, mHeight, mNumChannels);
    return false;
}

// --- Construction ---

DensityMap::DensityMap(const char* name, int32_t typeId, const DensityMapDesc* desc)
    : Resource(name, typeId), mIsChunked(desc == nullptr || desc->planar == 0), mFilename(name != nullptr ? name : "")
{
    if (desc != nullptr)
    {
        mNumChannels = desc->numChannels;
        mNumTypeIndexChannels = desc->numTypeIndexChannels;
        if (mIsChunked)
        {
            mCompressionRangeCount = int32_t(desc->compressionRangeCount);
            std::memcpy(mCompressionRangeStarts, desc->compressionRangeStarts, sizeof(mCompressionRangeStarts));
        }
    }
    mChannelMask = density_map_detail::lowMask(mNumChannels);
    mTypeIndexMask = density_map_detail::lowMask(mNumTypeIndexChannels);
    mDefaultRoundingMode = mIsChunked ? ROUNDING_VERTEX_INCLUSIVE : ROUNDING_NEAREST_EXPAND;
}

DensityMap::~DensityMap()
{
    notifyDeletedListeners();
    if (mRegisteredForUpdate)
        UpdateManager::getInstance().removeUpdateable(this);
    setStreamingState(STATE_IDLE);
    mChunked.reset();
    mPlanarBits.reset();
    mPreparedSave.reset();
}

const char* DensityMap::checkLayout() const
{
    if (!mIsChunked)
    {
        if (mNumChannels < 1 || mNumChannels > MAX_PLANAR_CHANNELS)
            return "planar maps have 1 to 16 channels";
        return nullptr;
    }
    uint32_t count = mCompressionRangeCount <= 0 ? 1u : uint32_t(mCompressionRangeCount);
    return ChunkedBitSquare::checkLayout(mNumChannels, count, mCompressionRangeStarts);
}

std::unique_ptr<ChunkedBitSquare> DensityMap::makeChunkedStorage() const
{
    uint32_t count = mCompressionRangeCount <= 0 ? 1u : uint32_t(mCompressionRangeCount);
    return std::make_unique<ChunkedBitSquare>(mNumChannels, count, mCompressionRangeStarts);
}

void DensityMap::registerForUpdate()
{
    if (mIsChunked && !mRegisteredForUpdate)
    {
        UpdateManager::getInstance().addUpdateable(this);
        mRegisteredForUpdate = true;
    }
}

void DensityMap::flushCache()
{
    BitmapTileCache::getCurrentThreadCache()->removeBitmap(this);
}

void DensityMap::initBitmap(const char* name)
{
    if (hasBitmapId())
    {
        // Tiles of the previous layout must not outlive it in any cache.
        flushCache();
        invalidateCachedTiles(0, 0, getInfo().width, getInfo().height);
    }
    uint32_t tileSize = mIsChunked ? ChunkedBitSquare::CHUNK_SIZE : PLANAR_TILE_SIZE;
    uint32_t bitmapWidth = mWidth;
    uint32_t bitmapHeight = mHeight;
    if (!mIsChunked)
    {
        // The tile grid must be a power of two each way: the bitmap covers the map and pixels
        // beyond it, which read 0 and are never stored.
        bitmapWidth = density_map_detail::nextPowerOfTwo((mWidth + tileSize - 1) / tileSize) * tileSize;
        bitmapHeight = density_map_detail::nextPowerOfTwo((mHeight + tileSize - 1) / tileSize) * tileSize;
    }
    uint8_t groups[ChunkedBitSquare::MAX_RANGES];
    uint32_t groupCount = 0;
    if (mIsChunked && mChunked && mChunked->getRangeCount() > 1)
    {
        groupCount = mChunked->getRangeCount();
        for (uint32_t i = 0; i < groupCount; ++i)
            groups[i] = uint8_t(mChunked->getRange(i).width);
    }
    initialize(name, bitmapWidth, bitmapHeight, tileSize, tileSize, mNumChannels, mNumTypeIndexChannels, 0,
               groupCount != 0 ? groups : nullptr, groupCount);
    assignBitmapId();
}

bool DensityMap::create(uint32_t width, uint32_t height, bool fill)
{
    Log& log = Log::getInstance();
    if (mPrepared)
        return false;
    if (const char* problem = checkLayout())
    {
        log.printError("Error: DensityMap '%s' has an unsupported layout: %s.\n", mFilename.c_str(), problem);
        return false;
    }
    if (mIsChunked)
    {
        if (width != height)
        {
            log.printError("DensityMap: ChunkedBitSquare format requires square dimensions.\n");
            return false;
        }
        if (!ChunkedBitSquare::isValidSize(width))
        {
            log.printError("Error: DensityMap '%s': the chunked format needs a power-of-two side from 32 to 32768, "
                           "not %u.\n",
                           mFilename.c_str(), width);
            return false;
        }
        std::unique_ptr<ChunkedBitSquare> storage = makeChunkedStorage();
        storage->setSize(width);
        storage->fill(fill ? 0xFFFFFFFFu : 0u);
        installChunked(std::move(storage));
        registerForUpdate();
    }
    else
    {
        uint64_t bits = uint64_t(width) * height * mNumChannels;
        if (width == 0 || height == 0 || bits > UINT32_MAX - 32)
        {
            log.printError("Error: DensityMap '%s': a planar map of %u x %u pixels cannot be held.\n",
                           mFilename.c_str(), width, height);
            return false;
        }
        installPlanar(std::make_unique<PagedBitArray>(uint32_t(bits), true, fill), width, height);
    }
    initBitmap(mFilename.c_str());
    mPrepared = true;
    return true;
}

void DensityMap::installPlanar(std::unique_ptr<PagedBitArray> array, uint32_t width, uint32_t height)
{
    ScopedLock lock(mStorageLock);
    mChunked.reset();
    mPlanarBits = std::move(array);
    mWidth = width;
    mHeight = height;
}

void DensityMap::installChunked(std::unique_ptr<ChunkedBitSquare> storage)
{
    ScopedLock lock(mStorageLock);
    mPlanarBits.reset();
    mWidth = mHeight = storage->getSize();
    mChunked = std::move(storage);
}

// --- Loading ---

bool DensityMap::beginLoad(bool)
{
    if (mPrepared)
        return true;
    if (mFilename.empty())
    {
        Log::getInstance().printError("DensityMap: no filename for load\n");
        return false;
    }
    if (!load(mFilename.c_str()))
        return false;
    initBitmap(mFilename.c_str());
    mPrepared = true;
    registerForUpdate();
    return true;
}

void DensityMap::unload()
{
    flushCache();
    {
        ScopedLock lock(mStorageLock);
        mChunked.reset();
        mPlanarBits.reset();
    }
    mPrepared = false;
}

bool DensityMap::stream(IRenderDevice*, IAudioDevice*, LuauScriptSystem*)
{
    if (getStreamingState() == STATE_IDLE)
        setStreamingState(mPrepared ? STATE_LOADED : STATE_FAILED);
    return getStreamingState() == STATE_LOADED;
}

bool DensityMap::resolveFileName(const char* name, std::string& out)
{
    using namespace density_map_detail;
    std::string path = name != nullptr ? name : "";
    if (endsWith(path, ".qrle") || endsWith(path, ".qdm") || path.find('.') == std::string::npos)
        return false;
    std::string stem = stripExtension(path);
    for (const char* extension : {".qdm", ".qrle"})
    {
        std::string candidate = stem + extension;
        if (FileManager::getInstance().fileExists(candidate.c_str()))
        {
            out = candidate;
            return true;
        }
    }
    return false;
}

std::unique_ptr<ChunkedBitSquare> DensityMap::chunkedFromPlanar(const PagedBitArray& array, uint32_t width,
                                                                uint32_t height, const char* path)
{
    if (width != height)
        Log::getInstance().printWarning("Warning: DensityMap chunked format requires a square input image. Using "
                                        "square sub data of '%s'.\n",
                                        path);
    uint32_t square = std::min(width, height);
    // The chunked side is a power of two: a square of another size keeps all its pixels in the
    // top-left corner of the next larger side, the rest being 0.
    uint32_t side = std::max(ChunkedBitSquare::CHUNK_SIZE, density_map_detail::nextPowerOfTwo(square));
    if (!ChunkedBitSquare::isValidSize(side))
    {
        Log::getInstance().printError("Error: DensityMap '%s': a chunked map of %u pixels per side cannot be held.\n",
                                      path, square);
        return nullptr;
    }
    std::unique_ptr<ChunkedBitSquare> storage = makeChunkedStorage();
    storage->setSize(side);
    // Rows keep the image's width: a wider image gives its left square, a taller one its top.
    storage->fromPlanar(array, width, square, square);
    return storage;
}

bool DensityMap::loadImage(const char* path, std::unique_ptr<PagedBitArray>& array, uint32_t& width,
                           uint32_t& height)
{
    Log& log = Log::getInstance();
    OptionalImage image;
    ImageUtil::loadOptionalImage(image, path);
    if (!image.hasValue || image.data == nullptr || image.width == 0 || image.height == 0)
    {
        log.printError("Error: Failed to load DensityMap image '%s'.\n", path);
        return false;
    }
    uint32_t componentBits;
    if (image.dataType == IDT_UNSIGNED_BYTE)
        componentBits = 8;
    else if (image.dataType == IDT_UNSIGNED_SHORT)
        componentBits = 16;
    else
    {
        log.printError("DensityMap: unsupported image format.\n");
        return false;
    }
    uint32_t components = std::max<uint32_t>(image.numChannels, 1);
    uint64_t pixels = uint64_t(image.width) * image.height;
    uint64_t needed = pixels * components * (componentBits / 8);
    uint64_t bits = pixels * mNumChannels;
    // The planar reads and writes hold at most 16 bits per pixel.
    uint32_t storedBits = std::min(mNumChannels, 16u);
    if (needed > image.dataSize || bits > UINT32_MAX - 32)
    {
        log.printError("Error: Failed to load DensityMap image '%s'.\n", path);
        return false;
    }
    uint32_t g = std::min(components * componentBits, storedBits);
    uint32_t joined = (g + componentBits - 1) / componentBits;
    auto result = std::make_unique<PagedBitArray>(uint32_t(bits), true, false);
    for (uint64_t p = 0; p < pixels; ++p)
    {
        uint32_t value = 0;
        for (uint32_t c = 0; c < joined; ++c)
        {
            uint64_t index = p * components + c;
            uint32_t component = componentBits == 8 ? image.data[index]
                                                    : uint32_t(reinterpret_cast<const uint16_t*>(image.data)[index]);
            value |= component << (c * componentBits);
        }
        result->writeBits(uint32_t(p * mNumChannels), g, value & density_map_detail::lowMask(g));
    }
    array = std::move(result);
    width = image.width;
    height = image.height;
    return true;
}

bool DensityMap::load(const char* path)
{
    using namespace density_map_detail;
    Log& log = Log::getInstance();
    std::string source = path != nullptr ? path : "";
    if (source.empty())
    {
        log.printError("Error: DensityMap internal error.\n");
        return false;
    }
    if (const char* problem = checkLayout())
    {
        log.printError("Error: DensityMap '%s' has an unsupported layout: %s.\n", source.c_str(), problem);
        return false;
    }
    enum class Kind
    {
        QDM,
        QRLE,
        IMAGE
    };
    Kind kind = Kind::IMAGE;
    if (endsWith(source, ".qrle"))
        kind = Kind::QRLE;
    else if (endsWith(source, ".qdm"))
        kind = Kind::QDM;
    else if (source.find('.') != std::string::npos)
    {
        std::string stem = stripExtension(source);
        if (FileManager::getInstance().fileExists((stem + ".qdm").c_str()))
        {
            source = stem + ".qdm";
            kind = Kind::QDM;
        }
        else if (FileManager::getInstance().fileExists((stem + ".qrle").c_str()))
        {
            source = stem + ".qrle";
            kind = Kind::QRLE;
        }
    }

    if (kind == Kind::QDM)
    {
        std::unique_ptr<ChunkedBitSquare> storage =
            mIsChunked ? makeChunkedStorage() : std::make_unique<ChunkedBitSquare>(mNumChannels, 1, nullptr);
        if (!QdmFile::readFile(*storage, source.c_str()))
        {
            log.printError("Error: DensityMap failed to load QDM file.\n");
            return false;
        }
        if (mIsChunked)
        {
            flushCache();
            installChunked(std::move(storage));
            return true;
        }
        log.printError("Warning: DensityMap converting from QDM to planar data.\n");
        uint32_t size = storage->getSize();
        uint64_t bits = uint64_t(size) * size * mNumChannels;
        if (bits > UINT32_MAX - 32)
        {
            log.printError("Error: DensityMap failed to load QDM file.\n");
            return false;
        }
        auto array = std::make_unique<PagedBitArray>(uint32_t(bits), true, false);
        for (uint32_t y = 0; y < size; ++y)
        {
            for (uint32_t x = 0; x < size; ++x)
                array->writeBits(uint32_t((uint64_t(y) * size + x) * mNumChannels), mNumChannels,
                                 storage->getValue(x, y, mNumChannels));
        }
        flushCache();
        installPlanar(std::move(array), size, size);
        return true;
    }

    std::unique_ptr<PagedBitArray> array;
    uint32_t width = 0;
    uint32_t height = 0;
    if (kind == Kind::QRLE)
    {
        uint32_t bytesPerValue = 0;
        if (!readQrleFile(source.c_str(), array, mNumChannels, width, height, bytesPerValue))
        {
            log.printError("Error: Failed to load DensityMap qrle image '%s'.\n", source.c_str());
            return false;
        }
    }
    else if (!loadImage(source.c_str(), array, width, height))
    {
        return false;
    }
    if (!mIsChunked)
    {
        flushCache();
        installPlanar(std::move(array), width, height);
        return true;
    }
    std::unique_ptr<ChunkedBitSquare> storage = chunkedFromPlanar(*array, width, height, source.c_str());
    if (!storage)
        return false;
    flushCache();
    installChunked(std::move(storage));
    return true;
}

// --- Saving ---

std::string DensityMap::makeSaveFileName(const char* path) const
{
    return density_map_detail::stripExtension(path != nullptr ? path : "") + (mIsChunked ? ".qdm" : ".qrle");
}

bool DensityMap::save(const char* path)
{
    flushCache();
    const char* base = path != nullptr ? path : (mFilename.empty() ? nullptr : mFilename.c_str());
    if (base == nullptr)
    {
        Log::getInstance().printError("Error: No filename to save DensityMap.\n");
        return false;
    }
    std::string name = makeSaveFileName(base);
    if (mIsChunked)
    {
        if (!mChunked)
        {
            Log::getInstance().printError("Error: DensityMap '%s' has no data to save.\n", name.c_str());
            return false;
        }
        uint32_t size = 0;
        std::unique_ptr<uint8_t[]> bytes;
        {
            ScopedLock lock(mStorageLock);
            bytes.reset(QdmFile::serialize(*mChunked, size));
        }
        return QdmFile::writeFile(name.c_str(), bytes.get(), size);
    }
    if (!mPlanarBits)
    {
        Log::getInstance().printError("Error: DensityMap '%s' has no data to save.\n", name.c_str());
        return false;
    }
    return writeQrleFile(name.c_str(), *mPlanarBits, mWidth, mHeight, mNumChannels);
}

bool DensityMap::encodeFile(std::vector<uint8_t>& out)
{
    out.clear();
    flushCache();
    const char* name = mFilename.c_str();
    if (mIsChunked ? !mChunked : !mPlanarBits)
    {
        Log::getInstance().printError("Error: DensityMap '%s' has no data to save.\n", name);
        return false;
    }
    bool encoded;
    {
        ScopedLock lock(mStorageLock);
        if (mIsChunked)
        {
            uint32_t size = 0;
            std::unique_ptr<uint8_t[]> bytes(QdmFile::serialize(*mChunked, size));
            encoded = bytes != nullptr;
            if (encoded)
                out.assign(bytes.get(), bytes.get() + size);
        }
        else
        {
            encoded = encodeQrleFile(*mPlanarBits, mWidth, mHeight, mNumChannels, out);
        }
    }
    if (!encoded)
        Log::getInstance().printError("Error: DensityMap '%s' could not be coded for saving.\n", name);
    return encoded;
}

void DensityMap::prepareSave(const char* path)
{
    if (mPreparedSave)
        return;
    flushCache();
    const char* base = path != nullptr ? path : (mFilename.empty() ? nullptr : mFilename.c_str());
    if (base == nullptr)
    {
        Log::getInstance().printError("Error: No filename to save DensityMap.\n");
        return;
    }
    std::string name = makeSaveFileName(base);
    if (mIsChunked && mChunked)
    {
        uint32_t size = 0;
        uint8_t* bytes;
        {
            ScopedLock lock(mStorageLock);
            bytes = QdmFile::serialize(*mChunked, size);
        }
        mPreparedSave = std::make_unique<DensityMapSaveHelper>(name.c_str(), "DensityMapSaveHelper", bytes, size);
    }
    else if (!mIsChunked && mPlanarBits)
    {
        mPreparedSave = std::make_unique<DensityMapSaveHelper>(name.c_str(), "DensityMapSaveHelper",
                                                               std::make_unique<PagedBitArray>(*mPlanarBits), mWidth,
                                                               mHeight, mNumChannels);
    }
}

DensityMap::DensityMapSaveHelper* DensityMap::takePreparedSave()
{
    return mPreparedSave.release();
}

bool DensityMap::getCompressedData(std::unique_ptr<uint8_t[]>& data, uint32_t& size)
{
    flushCache();
    data.reset();
    size = 0;
    std::unique_ptr<uint8_t[]> raw;
    uint32_t rawSize = 0;
    if (mIsChunked && mChunked)
    {
        ScopedLock lock(mStorageLock);
        raw.reset(QdmFile::serialize(*mChunked, rawSize));
    }
    else if (!mIsChunked && mPlanarBits)
    {
        rawSize = (mPlanarBits->getNumBits() + 7) / 8;
        raw.reset(new uint8_t[rawSize]);
        uint32_t copied = 0;
        for (uint32_t page = 0; page < mPlanarBits->getNumPages() && copied < rawSize; ++page)
        {
            uint32_t length = std::min(mPlanarBits->getPageLength(page), rawSize - copied);
            std::memcpy(raw.get() + copied, mPlanarBits->getPage(page), length);
            copied += length;
        }
    }
    if (rawSize == 0)
        return true;
    uint64_t capacity = 4 + lzmaCompressBound(rawSize);
    if (capacity > UINT32_MAX)
        return false;
    std::unique_ptr<uint8_t[]> output(new uint8_t[capacity]);
    output[0] = uint8_t(rawSize);
    output[1] = uint8_t(rawSize >> 8);
    output[2] = uint8_t(rawSize >> 16);
    output[3] = uint8_t(rawSize >> 24);
    uint8_t* target = output.get() + 4;
    uint32_t compressedSize = 0;
    if (!compressLzma(raw.get(), rawSize, &target, &compressedSize))
        return false;
    data = std::move(output);
    size = 4 + compressedSize;
    return true;
}

// --- Bit vector map streams ---

bool DensityMap::writeToStream(BitStream& stream)
{
    if (mIsChunked || mNumTypeIndexChannels != 0 || !mPlanarBits)
        return false;
    flushCache();
    stream.writeBits(&mWidth, 32, true);
    stream.writeBits(&mHeight, 32, true);
    stream.writeBits(&mNumChannels, 32, true);
    uint32_t count = mWidth * mHeight;
    uint32_t length = 0;
    if (mNumChannels <= 8)
    {
        RunLengthBuffer<uint8_t> code;
        RLEUtil::encodeRunLengthBits(*mPlanarBits, count, mNumChannels, mNumChannels, code);
        length = code.getByteLength();
        stream.writeBits(&length, 32, true);
        if (length != 0)
            stream.writeAlignedBytes(code.getData(), length);
    }
    else if (mNumChannels <= 16)
    {
        RunLengthBuffer<uint16_t> code;
        RLEUtil::encodeRunLengthBits16(*mPlanarBits, count, mNumChannels, mNumChannels, code);
        length = code.getByteLength();
        stream.writeBits(&length, 32, true);
        if (length != 0)
            stream.writeAlignedBytes(code.getData(), length);
    }
    else
    {
        stream.writeBits(&length, 32, true);
    }
    return true;
}

bool DensityMap::readFromStream(BitStream& stream)
{
    if (mIsChunked || mNumTypeIndexChannels != 0 || !mPlanarBits)
        return false;
    flushCache();
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t numChannels = 0;
    uint32_t length = 0;
    if (!stream.readUInt32(&width) || !stream.readUInt32(&height) || !stream.readUInt32(&numChannels))
        return false;
    // A map of another size or layout would not fit the bitmap's tile grid.
    if (width != mWidth || height != mHeight || numChannels != mNumChannels)
    {
        Log::getInstance().printError("Error: DensityMap '%s': the stream holds a %u x %u map of %u channels, the map "
                                      "is %u x %u of %u channels.\n",
                                      mFilename.c_str(), width, height, numChannels, mWidth, mHeight, mNumChannels);
        return false;
    }
    if (!stream.readUInt32(&length))
        return false;
    std::unique_ptr<uint8_t[]> code(new (std::nothrow) uint8_t[uint64_t(length) + 1]);
    if (!code || (length != 0 && !stream.readAlignedBytes(code.get(), length)))
        return false;
    mPlanarBits->clear();
    uint32_t bytesPerValue = (numChannels + 7) / 8;
    RLEUtil::decodeToBitVector(code.get(), length, bytesPerValue, numChannels, numChannels, *mPlanarBits);
    invalidateCachedTiles(0, 0, getInfo().width, getInfo().height);
    return true;
}

// --- Frames and tiles ---

void DensityMap::update(float)
{
    if (!mIsChunked)
        return;
    ScopedLock lock(mStorageLock);
    if (mChunked)
        mChunked->update();
}

void DensityMap::dump()
{
    Log& log = Log::getInstance();
    log.print("Class: %s\n", getClassName());
    getInfo().dump();
    log.print("Format: %s\n", mIsChunked ? "Chunked" : "Planar");
    log.print("Filename: %s\n", mFilename.empty() ? "<none>" : mFilename.c_str());
}

uint32_t DensityMap::getStoredValue(uint32_t x, uint32_t y) const
{
    if (x >= mWidth || y >= mHeight)
        return 0;
    if (mChunked)
        return mChunked->getValue(x, y, mNumChannels);
    if (mPlanarBits)
        return mPlanarBits->readBits(uint32_t((uint64_t(y) * mWidth + x) * mNumChannels), mNumChannels);
    return 0;
}

BitmapTile* DensityMap::loadTile(uint32_t key, bool)
{
    const TiledBitmapInfo& info = getInfo();
    BitmapTile* tile = createTile(key, true);
    uint32_t pixels = info.pixelsPerTile;
    if (mIsChunked)
    {
        ChunkedBitSquare* storage = mChunked.get();
        if (storage == nullptr)
        {
            std::memset(tile->data, 0, info.bytesPerTile);
            return tile;
        }
        uint32_t chunk = tile->tileX + (uint32_t(tile->tileY) << storage->getChunkShift());
        uint32_t values[ChunkedBitSquare::CHUNK_PIXELS] = {};
        for (uint32_t range = 0; range < storage->getRangeCount(); ++range)
        {
            const ChunkedBitSquare::Range& r = storage->getRange(range);
            const PaletteChunk* block = storage->getBlock(chunk, range);
            if (block == nullptr || r.width == 0)
                continue;
            if (block->getIndexBits() == 0 && !block->isRaw())
            {
                uint32_t value = uint32_t(block->getPaletteEntry(0) & r.mask) << r.start;
                if (value != 0)
                    for (uint32_t p = 0; p < pixels; ++p)
                        values[p] |= value;
                continue;
            }
            for (uint32_t p = 0; p < pixels; ++p)
                values[p] |= block->get(p, 0, r.mask) << r.start;
        }
        for (uint32_t p = 0; p < pixels; ++p)
            density_map_detail::writeTileValue(tile, p, values[p] & info.valueMask);
        return tile;
    }
    uint32_t x0 = uint32_t(tile->tileX) * info.tileWidth;
    uint32_t y0 = uint32_t(tile->tileY) * info.tileHeight;
    for (uint32_t y = 0; y < info.tileHeight; ++y)
    {
        for (uint32_t x = 0; x < info.tileWidth; ++x)
        {
            uint32_t index = (y << info.log2TileWidth) + x;
            uint32_t px = x0 + x;
            uint32_t py = y0 + y;
            uint32_t value = 0;
            if (mPlanarBits && px < mWidth && py < mHeight)
                value = mPlanarBits->readBits(uint32_t((uint64_t(py) * mWidth + px) * mNumChannels), mNumChannels);
            density_map_detail::writeTileValue(tile, index, value);
        }
    }
    return tile;
}

void DensityMap::storeTile(BitmapTile* tile, BitmapTileCache*)
{
    const TiledBitmapInfo& info = getInfo();
    uint32_t pixels = info.pixelsPerTile;
    if (mIsChunked)
    {
        ScopedLock lock(mStorageLock);
        ChunkedBitSquare* storage = mChunked.get();
        if (storage == nullptr)
            return;
        uint32_t chunk = tile->tileX + (uint32_t(tile->tileY) << storage->getChunkShift());
        if (chunk >= storage->getNumChunks() || pixels != ChunkedBitSquare::CHUNK_PIXELS)
            return;
        uint16_t values[ChunkedBitSquare::CHUNK_PIXELS];
        for (uint32_t range = 0; range < storage->getRangeCount(); ++range)
        {
            const ChunkedBitSquare::Range& r = storage->getRange(range);
            for (uint32_t p = 0; p < pixels; ++p)
                values[p] = uint16_t((density_map_detail::readTileValue(tile, p) >> r.start) & r.mask);
            storage->replaceBlock(chunk, range, storage->makeBlock16(range, values));
        }
        return;
    }
    // Neighbouring tiles share the bytes at their edges: two threads committing them at once must
    // not write the same 32-bit window together.
    ScopedLock lock(mStorageLock);
    if (!mPlanarBits)
        return;
    uint32_t x0 = uint32_t(tile->tileX) * info.tileWidth;
    uint32_t y0 = uint32_t(tile->tileY) * info.tileHeight;
    for (uint32_t y = 0; y < info.tileHeight; ++y)
    {
        uint32_t py = y0 + y;
        if (py >= mHeight)
            break;
        for (uint32_t x = 0; x < info.tileWidth; ++x)
        {
            uint32_t px = x0 + x;
            if (px >= mWidth)
                break;
            uint32_t value = density_map_detail::readTileValue(tile, (y << info.log2TileWidth) + x) & mChannelMask;
            mPlanarBits->writeBits(uint32_t((uint64_t(py) * mWidth + px) * mNumChannels), mNumChannels, value);
        }
    }
}
