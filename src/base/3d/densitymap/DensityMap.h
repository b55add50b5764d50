#pragma once
// A density map: the engine's multi-channel raster of small integers laid over a terrain (foliage
// and terrain-detail layers, crop growth, ground types, the script bit vector maps). Every pixel
// holds numChannels bits, channel i being bit i; the lowest numTypeIndexChannels channels are the
// pixel's type index, the others its value.
//
// The map is a resource (type id 1, loaded by file name), an Updateable (chunked maps compact one
// chunk per frame) and the tile source of its TiledBitmap: every reader and writer works on tiles
// through its thread's BitmapTileCache, and the map builds tiles from its storage and takes them
// back. Two storage layouts exist, chosen at construction:
// - planar: one PagedBitArray of all pixels row by row (bit vector maps, QRLE files, images),
//   16 x 16-pixel tiles;
// - chunked: a ChunkedBitSquare of 32 x 32-pixel chunks in compression ranges (terrain detail and
//   foliage, QDM files), one tile per chunk.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/2d/TiledBitmap.h"
#include "base/3d/densitymap/SaveHelper.h"
#include "base/misc/CriticalSection.h"
#include "base/misc/Resource.h"
#include "base/misc/UpdateManager.h"

class BitStream;
class ChunkedBitSquare;
class PagedBitArray;

class DensityMapDesc : public ResourceDesc
{
public:
    static constexpr uint32_t MAX_RANGE_STARTS = 5;

    ResourceDesc* clone() const override;
    // By numChannels, numTypeIndexChannels, planar, then (chunked only) the range count and starts.
    bool lessThan(const ResourceDesc& other) const override;

    // Non-zero: planar layout; 0: chunked.
    int32_t planar = 0;
    uint32_t numChannels = 0;
    uint32_t numTypeIndexChannels = 0;
    // Chunked only: 1 to 6 ranges; range 0 starts at channel 0, range i at starts[i - 1].
    uint32_t compressionRangeCount = 0;
    uint32_t compressionRangeStarts[MAX_RANGE_STARTS] = {};
};

class DensityMap : public Resource, public Updateable, public TiledBitmap
{
public:
    // Polygon rounding modes of script modifications.
    static constexpr uint32_t ROUNDING_INCLUSIVE = 0;
    static constexpr uint32_t ROUNDING_NEAREST_EXPAND = 2;
    static constexpr uint32_t ROUNDING_VERTEX_INCLUSIVE = 3;
    static constexpr uint32_t PLANAR_TILE_SIZE = 16;
    // The planar bit reads hold 16 bits at any offset; QRLE codes up to 16 bits.
    static constexpr uint32_t MAX_PLANAR_CHANNELS = 16;

    // A snapshot of the map handed to a writer thread: the serialised QDM bytes (chunked) or a
    // copy of the planar array.
    class DensityMapSaveHelper : public SaveHelper
    {
    public:
        DensityMapSaveHelper(const char* path, const char* threadName, uint8_t* qdmBytes, uint32_t qdmSize);
        DensityMapSaveHelper(const char* path, const char* threadName, std::unique_ptr<PagedBitArray> planar,
                             uint32_t width, uint32_t height, uint32_t numChannels);
        ~DensityMapSaveHelper() override;

        bool save(const char* path) override;

    private:
        std::unique_ptr<uint8_t[]> mQdmBytes;
        uint32_t mQdmSize = 0;
        std::unique_ptr<PagedBitArray> mPlanar;
        uint32_t mWidth = 0;
        uint32_t mHeight = 0;
        uint32_t mNumChannels = 0;
    };

    // desc may be null (an empty chunked layout that nothing can be loaded into).
    DensityMap(const char* name, int32_t typeId, const DensityMapDesc* desc);
    ~DensityMap() override;

    // An empty map in memory, all ones when fill is set; false (nothing changed) when already
    // loaded or when the layout or size cannot be held.
    bool create(uint32_t width, uint32_t height, bool fill);

    bool beginLoad(bool synchronous) override;
    void unload() override;
    // The map loads whole in beginLoad.
    bool stream(IRenderDevice* renderDevice, IAudioDevice* audioDevice, LuauScriptSystem* scriptSystem) override;

    // Loads the file into new storage; the map's storage is replaced only on success, so a failed
    // load changes nothing of a loaded map.
    bool load(const char* path);
    // For a name other than ".qdm" and ".qrle": the ".qdm" file of the same stem if it exists, else
    // the ".qrle" one; false when the name is used unchanged.
    static bool resolveFileName(const char* name, std::string& out);
    // The path without its extension, then ".qdm" (chunked) or ".qrle" (planar).
    std::string makeSaveFileName(const char* path) const;

    // Writes the map (path null: beside the resource's file name); the old file stays as it was
    // when the write fails.
    bool save(const char* path);
    // The bytes save would write (QDM for chunked maps, QRLE for planar ones), for writers that
    // place the file themselves; false with an error when the map has no data or cannot be coded.
    bool encodeFile(std::vector<uint8_t>& out);
    // Snapshots the map for a background save (nothing when one is prepared already).
    void prepareSave(const char* path);
    // Hands the prepared save to the caller (null when none).
    DensityMapSaveHelper* takePreparedSave();
    DensityMapSaveHelper* getPreparedSave() const { return mPreparedSave.get(); }

    // The map's data for a stream: u32 raw size, then the LZMA output (5 property bytes and the
    // stream). An empty map gives size 0 and true; a failed compression false.
    bool getCompressedData(std::unique_ptr<uint8_t[]>& data, uint32_t& size);

    // Bit vector map streams (planar maps without type bits): width, height, numChannels, the code
    // length and the run-length code of the values.
    bool writeToStream(BitStream& stream);
    // Refuses a stream whose size or channel count differs from the map's; the map is changed only
    // when the whole stream was read.
    bool readFromStream(BitStream& stream);

    void update(float frameMilliseconds) override;

    Resource* getOwnerResource() override { return this; }
    void dump() override;
    bool hasTileData(uint32_t) override { return true; }
    BitmapTile* loadTile(uint32_t key, bool forWrite) override;
    void storeTile(BitmapTile* tile, BitmapTileCache* committingCache) override;
    const char* getClassName() override { return "DensityMap"; }

    bool isLoaded() const { return mPrepared; }
    bool isChunked() const { return mIsChunked; }
    const std::string& getFileName() const { return mFilename; }
    uint32_t getWidth() const { return mWidth; }
    uint32_t getHeight() const { return mHeight; }
    uint32_t getNumChannels() const { return mNumChannels; }
    uint32_t getChannelMask() const { return mChannelMask; }
    uint32_t getNumTypeIndexChannels() const { return mNumTypeIndexChannels; }
    uint32_t getTypeIndexMask() const { return mTypeIndexMask; }
    uint32_t getNumCompressionRanges() const { return uint32_t(mCompressionRangeCount); }
    const uint32_t* getCompressionRangeStarts() const { return mCompressionRangeStarts; }
    uint32_t getDefaultRoundingMode() const { return mDefaultRoundingMode; }
    void setDefaultRoundingMode(uint32_t mode) { mDefaultRoundingMode = mode; }
    bool isRegisteredForUpdate() const { return mRegisteredForUpdate; }
    ChunkedBitSquare* getChunkedStorage() const { return mChunked.get(); }
    PagedBitArray* getPlanarStorage() const { return mPlanarBits.get(); }
    // The stored value of pixel (x, y), bypassing the tile caches; 0 outside the map.
    uint32_t getStoredValue(uint32_t x, uint32_t y) const;

private:
    // Null when the storage can hold the map's layout, else why not.
    const char* checkLayout() const;
    std::unique_ptr<ChunkedBitSquare> makeChunkedStorage() const;
    // Lays the bitmap out for the current storage and size.
    void initBitmap(const char* name);
    void registerForUpdate();
    // Commits and drops this thread's cached tiles of the map, so that the storage is current.
    void flushCache();
    // A chunked storage of side (the next power of two from 32 that holds the square) filled from
    // the top-left square of a planar array; warns when the source was not square.
    std::unique_ptr<ChunkedBitSquare> chunkedFromPlanar(const PagedBitArray& array, uint32_t width, uint32_t height,
                                                        const char* path);
    bool loadImage(const char* path, std::unique_ptr<PagedBitArray>& array, uint32_t& width, uint32_t& height);
    void installPlanar(std::unique_ptr<PagedBitArray> array, uint32_t width, uint32_t height);
    void installChunked(std::unique_ptr<ChunkedBitSquare> storage);

    bool mIsChunked;
    std::unique_ptr<ChunkedBitSquare> mChunked;
    std::unique_ptr<PagedBitArray> mPlanarBits;
    int32_t mCompressionRangeCount = 0;
    uint32_t mCompressionRangeStarts[DensityMapDesc::MAX_RANGE_STARTS] = {};
    uint32_t mNumChannels = 0;
    uint32_t mChannelMask = 0;
    uint32_t mNumTypeIndexChannels = 0;
    uint32_t mTypeIndexMask = 0;
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    std::string mFilename;
    std::unique_ptr<DensityMapSaveHelper> mPreparedSave;
    bool mRegisteredForUpdate = false;
    uint32_t mDefaultRoundingMode;
    // Tiles written back by several threads: the chunked storage's block replacement and retired
    // lists (also touched by the per-frame compaction), and the planar array's shared edge bytes.
    CriticalSection mStorageLock;
};
