#pragma once
// A density map as a resource (type id 1): a grid of per-cell values and state bits that foliage,
// terrain detail and the placement tools paint, stored in QDM (chunked) or QRLE files. The
// description says how the map is laid out; it is part of the cache key. Reading and writing the
// map files belong to the density-map codecs, which are not part of this build yet: until they
// are, a load fails and the resource manager reports it.
#include <cstdint>
#include <vector>

#include "base/misc/Resource.h"

class DensityMapDesc : public ResourceDesc
{
public:
    ResourceDesc* clone() const override { return new DensityMapDesc(*this); }
    bool lessThan(const ResourceDesc& other) const override;

    // Chunked layout (QDM) instead of run-length rows (QRLE).
    bool chunkedLayout = false;
    // Bits of the value channels and of the type-index (state) channels.
    uint32_t valueBits = 0;
    uint32_t stateBits = 0;
    // Start values of the compression ranges; their count is the range count.
    std::vector<uint32_t> compressionRangeStarts;
};

class DensityMap : public Resource
{
public:
    // desc may be null: the layout then comes from the file.
    DensityMap(const char* name, int32_t typeId, const DensityMapDesc* desc);

    bool beginLoad(bool synchronous) override;
    // Publishes a prepared map: loaded, and the preparation dropped.
    bool stream(IRenderDevice* renderDevice, IAudioDevice* audioDevice, LuauScriptSystem* scriptSystem) override;

    const std::string& getFileName() const { return mName; }
    uint32_t getNumChannels() const { return mDesc.valueBits; }
    uint32_t getNumTypeIndexChannels() const { return mDesc.stateBits; }
    uint32_t getNumCompressionRanges() const { return static_cast<uint32_t>(mDesc.compressionRangeStarts.size()); }
    const std::vector<uint32_t>& getCompressionRangeStarts() const { return mDesc.compressionRangeStarts; }

private:
    DensityMapDesc mDesc;
};
