#pragma once
// Which cells of a terrain changed since its scene was made, for network play: the height grid and
// the LOD type map, each as one interval of columns per row, kept once in total and once per
// network connection. A connection's pending rows are written into update messages of bounded
// size, rows nearest to the player first, and a received message is applied to the terrain.
//
// Message: hasData (1 bit); isTypeMap (1); segmentCount (16); then per segment, rows ascending:
// explicitRow (1), row (16, only when explicitRow), first (16), end (16), and end - first values
// (16-bit raw heights or 8-bit static ground types).
#include <cstdint>
#include <memory>
#include <vector>

class BaseTerrain;
class BitStream;
struct Vector3;

class DirtyRowRanges
{
public:
    struct Row
    {
        int32_t first = -1;
        int32_t end = -1;
    };
    static constexpr uint32_t MAX_SEGMENTS = 64;
    static constexpr uint32_t HEADER_BITS = 18;
    static constexpr uint32_t SEGMENT_BITS = 40;

    DirtyRowRanges(int32_t width, uint32_t rowCount);

    // Clipped to the grid; a clean row takes the columns, a marked one widens to cover them.
    void markRect(int32_t x, int32_t y, int32_t width, int32_t height);
    // One message from these rows, rows nearest to centreRow first, estimated size within maxBits;
    // false (nothing written) when nothing pending fits.
    bool writeStream(BitStream& stream, uint32_t maxBits, const BaseTerrain* terrain, int32_t centreRow,
                     bool isTypeMap);

    int32_t getWidth() const { return mWidth; }
    uint32_t getRowCount() const { return mRowCount; }
    const Row& getRow(uint32_t row) const { return mRows[row]; }
    bool isClean() const;

private:
    int32_t mWidth = 0;
    uint32_t mRowCount = 0;
    std::vector<Row> mRows;
};

class TerrainUpdateTracker
{
public:
    struct Connection
    {
        uint32_t id = 0;
        // Which grid the next write tries first: false heights, true the LOD type map.
        bool typeMapTurn = false;
        std::unique_ptr<DirtyRowRanges> heightRows;
        std::unique_ptr<DirtyRowRanges> typeMapRows;
    };

    explicit TerrainUpdateTracker(BaseTerrain* terrain);
    ~TerrainUpdateTracker();
    TerrainUpdateTracker(const TerrainUpdateTracker&) = delete;
    TerrainUpdateTracker& operator=(const TerrainUpdateTracker&) = delete;

    // Replaces the type-map total by a clean one of that size; connections keep their records.
    void setTypeMapSize(uint32_t rowCount, uint32_t width);
    // Every connection, then the total; nothing while a received message is applied.
    void markHeightRect(int32_t x, int32_t y, int32_t width, int32_t height);
    void markTypeMapRect(int32_t x, int32_t y, int32_t width, int32_t height);
    // A new connection starts with everything changed so far; an existing id is left as it is.
    void addConnection(uint32_t id);
    void removeConnection(uint32_t id);
    // One message for the connection, alternating between the grids; a single 0 bit when nothing
    // fits. An unknown id writes nothing at all.
    void writeStream(BitStream& stream, uint32_t id, const Vector3& localPosition, uint32_t maxBits);
    // Applies one received message to the terrain.
    void readStream(BitStream& stream);

    const Connection* findConnection(uint32_t id) const;
    uint32_t getNumConnections() const { return static_cast<uint32_t>(mConnections.size()); }
    const DirtyRowRanges& getTotalHeightRows() const { return *mTotalHeightRows; }
    const DirtyRowRanges* getTotalTypeMapRows() const { return mTotalTypeMapRows.get(); }
    bool isApplyingUpdates() const { return mApplyingUpdates; }

private:
    Connection* find(uint32_t id);

    std::vector<Connection> mConnections;
    std::unique_ptr<DirtyRowRanges> mTotalHeightRows;
    std::unique_ptr<DirtyRowRanges> mTotalTypeMapRows;
    BaseTerrain* mTerrain = nullptr;
    uint32_t mHeightsWidth = 0;
    uint32_t mHeightsRowCount = 0;
    uint32_t mTypeMapRowCount = 0;
    uint32_t mTypeMapWidth = 0;
    bool mApplyingUpdates = false;
};
