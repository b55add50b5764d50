#include "base/3d/terrain/TerrainUpdateTracker.h"

#include <algorithm>
#include <cmath>

#include "base/3d/terrain/BaseTerrain.h"
#include "base/3d/terrain/TerrainLodTexture.h"
#include "base/misc/BitStream.h"
#include "base/misc/Vector3.h"

namespace terrain_update_tracker_detail
{
void writeBit(BitStream& stream, bool bit)
{
    const uint8_t value = bit ? 1 : 0;
    stream.writeBits(&value, 1, true);
}

void writeUInt16(BitStream& stream, uint32_t value)
{
    const uint16_t v = static_cast<uint16_t>(value);
    stream.writeBits(&v, 16, true);
}

void writeUInt8(BitStream& stream, uint32_t value)
{
    const uint8_t v = static_cast<uint8_t>(value);
    stream.writeBits(&v, 8, true);
}

// 0 when no bit is left.
bool readBit(BitStream& stream)
{
    uint8_t value = 0;
    if (!stream.readBool(&value))
        return false;
    return value != 0;
}

struct Segment
{
    int32_t row;
    int32_t first;
    int32_t end;
};
} // namespace terrain_update_tracker_detail

// --- DirtyRowRanges ---

DirtyRowRanges::DirtyRowRanges(int32_t width, uint32_t rowCount)
    : mWidth(width < 0 ? 0 : width), mRowCount(rowCount), mRows(rowCount)
{
}

bool DirtyRowRanges::isClean() const
{
    for (const Row& row : mRows)
    {
        if (row.first >= 0)
            return false;
    }
    return true;
}

void DirtyRowRanges::markRect(int32_t x, int32_t y, int32_t width, int32_t height)
{
    const int64_t x0 = std::max<int64_t>(x, 0);
    const int64_t x1 = std::min<int64_t>(int64_t(x) + width, mWidth);
    const int64_t y0 = std::max<int64_t>(y, 0);
    const int64_t y1 = std::min<int64_t>(int64_t(y) + height, mRowCount);
    if (x0 >= x1 || y0 >= y1)
        return;
    for (int64_t r = y0; r < y1; ++r)
    {
        Row& row = mRows[size_t(r)];
        if (row.first < 0)
        {
            row.first = int32_t(x0);
            row.end = int32_t(x1);
        }
        else
        {
            row.first = std::min(row.first, int32_t(x0));
            row.end = std::max(row.end, int32_t(x1));
        }
    }
}

bool DirtyRowRanges::writeStream(BitStream& stream, uint32_t maxBits, const BaseTerrain* terrain, int32_t centreRow,
                                 bool isTypeMap)
{
    using namespace terrain_update_tracker_detail;
    if (!terrain || mRowCount == 0)
        return false;
    const uint32_t bitsPerValue = isTypeMap ? 8 : 16;
    uint64_t used = HEADER_BITS;
    Segment segments[MAX_SEGMENTS];
    uint32_t count = 0;
    const int64_t visits = 2 * int64_t(mRowCount) - 1;
    for (int64_t j = 1; j <= visits; ++j)
    {
        const int64_t r = (j & 1) ? int64_t(centreRow) + j / 2 : int64_t(centreRow) - j / 2;
        if (r < 0 || r >= int64_t(mRowCount))
            continue;
        Row& row = mRows[size_t(r)];
        if (row.first < 0)
            continue;
        const uint64_t length = uint64_t(row.end - row.first);
        const uint64_t cost = length * bitsPerValue + SEGMENT_BITS;
        Segment segment{int32_t(r), row.first, row.end};
        if (used + cost <= maxBits)
        {
            row.first = -1;
            row.end = -1;
        }
        else
        {
            const uint64_t remaining = maxBits > used ? maxBits - used : 0;
            if (remaining < SEGMENT_BITS)
                break;
            const uint64_t n = (remaining - SEGMENT_BITS) / bitsPerValue;
            if (n == 0)
                break;
            segment.end = segment.first + int32_t(n);
            row.first = segment.end;
        }
        segments[count++] = segment;
        used += SEGMENT_BITS + uint64_t(segment.end - segment.first) * bitsPerValue;
        if (count == MAX_SEGMENTS)
            break;
    }
    if (count == 0)
        return false;

    writeBit(stream, true);
    writeBit(stream, isTypeMap);
    writeUInt16(stream, count);
    std::sort(segments, segments + count, [](const Segment& a, const Segment& b) { return a.row < b.row; });
    const uint16_t* heights = terrain->getHeights();
    const uint32_t size = terrain->getSize();
    const TerrainLodTexture& lod = terrain->getLodTexture();
    const int32_t lodLast = lod.getSize() > 0 ? int32_t(lod.getSize()) - 1 : 0;
    int32_t previous = -1;
    for (uint32_t i = 0; i < count; ++i)
    {
        const Segment& segment = segments[i];
        if (segment.row == previous + 1)
        {
            writeBit(stream, false);
        }
        else
        {
            writeBit(stream, true);
            writeUInt16(stream, uint32_t(segment.row));
        }
        previous = segment.row;
        writeUInt16(stream, uint32_t(segment.first));
        writeUInt16(stream, uint32_t(segment.end));
        for (int32_t column = segment.first; column < segment.end; ++column)
        {
            if (isTypeMap)
            {
                uint8_t type = 0;
                if (lod.hasTypeMap())
                    type = lod.getStaticType(uint32_t(std::clamp(column, 0, lodLast)),
                                             uint32_t(std::clamp(segment.row, 0, lodLast)));
                writeUInt8(stream, type);
            }
            else
            {
                uint32_t value = 0;
                if (heights && uint32_t(segment.row) < size && uint32_t(column) < size)
                    value = heights[size_t(segment.row) * size + uint32_t(column)];
                writeUInt16(stream, value);
            }
        }
    }
    return true;
}

// --- TerrainUpdateTracker ---

TerrainUpdateTracker::TerrainUpdateTracker(BaseTerrain* terrain) : mTerrain(terrain)
{
    const uint32_t size = terrain ? terrain->getSize() : 0;
    mHeightsWidth = size;
    mHeightsRowCount = size;
    mTotalHeightRows = std::make_unique<DirtyRowRanges>(int32_t(size), size);
}

TerrainUpdateTracker::~TerrainUpdateTracker() = default;

void TerrainUpdateTracker::setTypeMapSize(uint32_t rowCount, uint32_t width)
{
    mTypeMapRowCount = rowCount;
    mTypeMapWidth = width;
    mTotalTypeMapRows = std::make_unique<DirtyRowRanges>(int32_t(width), rowCount);
    // A connection that joined before the type map had a size has no record to collect its changes.
    for (Connection& connection : mConnections)
    {
        if (!connection.typeMapRows)
            connection.typeMapRows = std::make_unique<DirtyRowRanges>(int32_t(width), rowCount);
    }
}

void TerrainUpdateTracker::markHeightRect(int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (mApplyingUpdates)
        return;
    for (Connection& connection : mConnections)
        connection.heightRows->markRect(x, y, width, height);
    mTotalHeightRows->markRect(x, y, width, height);
}

void TerrainUpdateTracker::markTypeMapRect(int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (mApplyingUpdates)
        return;
    for (Connection& connection : mConnections)
    {
        if (connection.typeMapRows)
            connection.typeMapRows->markRect(x, y, width, height);
    }
    if (mTotalTypeMapRows)
        mTotalTypeMapRows->markRect(x, y, width, height);
}

TerrainUpdateTracker::Connection* TerrainUpdateTracker::find(uint32_t id)
{
    auto it = std::lower_bound(mConnections.begin(), mConnections.end(), id,
                               [](const Connection& c, uint32_t value) { return c.id < value; });
    return it != mConnections.end() && it->id == id ? &*it : nullptr;
}

const TerrainUpdateTracker::Connection* TerrainUpdateTracker::findConnection(uint32_t id) const
{
    return const_cast<TerrainUpdateTracker*>(this)->find(id);
}

void TerrainUpdateTracker::addConnection(uint32_t id)
{
    auto it = std::lower_bound(mConnections.begin(), mConnections.end(), id,
                               [](const Connection& c, uint32_t value) { return c.id < value; });
    if (it != mConnections.end() && it->id == id)
        return;
    Connection connection;
    connection.id = id;
    connection.heightRows = std::make_unique<DirtyRowRanges>(*mTotalHeightRows);
    if (mTotalTypeMapRows)
        connection.typeMapRows = std::make_unique<DirtyRowRanges>(*mTotalTypeMapRows);
    mConnections.insert(it, std::move(connection));
}

void TerrainUpdateTracker::removeConnection(uint32_t id)
{
    auto it = std::lower_bound(mConnections.begin(), mConnections.end(), id,
                               [](const Connection& c, uint32_t value) { return c.id < value; });
    if (it != mConnections.end() && it->id == id)
        mConnections.erase(it);
}

void TerrainUpdateTracker::writeStream(BitStream& stream, uint32_t id, const Vector3& localPosition,
                                       uint32_t maxBits)
{
    Connection* connection = find(id);
    if (!connection)
        return;
    const WorldToGridMapping& grid = mTerrain->getMapping(BaseTerrain::MAPPING_HEIGHT_GRID);
    const int32_t centreRow = int32_t(std::floor((localPosition.z + grid.offsetZ) * grid.scaleZ + 0.5f));
    for (int32_t attempt = 0; attempt < 2; ++attempt)
    {
        const bool typeMap = connection->typeMapTurn;
        DirtyRowRanges* rows = typeMap ? connection->typeMapRows.get() : connection->heightRows.get();
        const bool written = rows && rows->writeStream(stream, maxBits, mTerrain, centreRow, typeMap);
        connection->typeMapTurn = !connection->typeMapTurn;
        if (written)
            return;
    }
    terrain_update_tracker_detail::writeBit(stream, false);
}

void TerrainUpdateTracker::readStream(BitStream& stream)
{
    using namespace terrain_update_tracker_detail;
    if (!readBit(stream))
        return;
    const bool isTypeMap = readBit(stream);
    uint16_t segmentCount = 0;
    if (!stream.readUInt16(&segmentCount) || segmentCount == 0)
        return;
    uint16_t row = 0xFFFF;
    for (uint32_t s = 0; s < segmentCount; ++s)
    {
        uint8_t explicitRow = 0;
        if (!stream.readBool(&explicitRow))
            return;
        if (explicitRow)
        {
            if (!stream.readUInt16(&row))
                return;
        }
        else
        {
            row = static_cast<uint16_t>(row + 1);
        }
        uint16_t first = 0;
        uint16_t end = 0;
        if (!stream.readUInt16(&first) || !stream.readUInt16(&end))
            return;
        // A segment that ends at or before its start carries no values.
        if (end <= first)
            continue;
        mApplyingUpdates = true;
        bool complete = true;
        if (isTypeMap)
        {
            TerrainLodTexture& lod = mTerrain->getLodTexture();
            for (uint32_t column = first; column < end; ++column)
            {
                uint8_t value = 0;
                if (!stream.readUInt8(&value))
                {
                    complete = false;
                    break;
                }
                lod.setTypeMapRegion(int32_t(column), int32_t(row), 1, 1, &value);
            }
            mTerrain->typeMapChanged(first, row, uint32_t(end - first), 1);
        }
        else
        {
            // Values outside the grid are read and dropped, so the segments after them stay readable.
            uint16_t* heights = mTerrain->getMutableHeights();
            const uint32_t size = mTerrain->getSize();
            uint32_t written0 = end;
            uint32_t written1 = first;
            for (uint32_t column = first; column < end; ++column)
            {
                uint16_t value = 0;
                if (!stream.readUInt16(&value))
                {
                    complete = false;
                    break;
                }
                if (heights && row < size && column < size)
                {
                    heights[size_t(row) * size + column] = value;
                    written0 = std::min(written0, column);
                    written1 = std::max(written1, column + 1);
                }
            }
            if (written1 > written0)
                mTerrain->heightsChanged(written0, row, written1 - written0, 1);
        }
        mApplyingUpdates = false;
        if (!complete)
            return;
    }
}
