#pragma once
// The data half of every terrain: a square grid of 16-bit raw heights with its world scale, the
// mappings from terrain-local positions to the grids that hang on the terrain, the layer tables
// (base, overlay, fill and combined layers and the attributes layers carry), and the info layers.
//
// The grid is (2^k + 1) vertices per side, row-major with rows along local z. The terrain spans
// local x and z from -worldSize/2 to +worldSize/2; a raw height v is v * heightMultiplier world
// units high.
//
// The weight map files of the base layers are part of the terrain's data until it builds them from
// its own maps: they are kept as read and written back unchanged, so a scene saved again keeps
// every side file it had. Info layers are density maps, saved as QRLE files.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/3d/densitymap/DensityMapEntity.h"
#include "base/3d/terrain/ChannelGroupDesc.h"
#include "base/3d/terrain/TerrainLodNormalMap.h"
#include "base/3d/terrain/TerrainLodTexture.h"

template <typename T>
class CppReflectionTypeEnum;
class DensityMap;
class File;
class IRenderDevice;
class TerrainHeightmapTexture;
class SaveHelper;
class TerrainUpdateTracker;
struct Vector3;

// Local terrain x and z to the cells of a grid over the terrain: grid = (local + offset) * scale.
// Callers clamp the result to [0, max].
struct WorldToGridMapping
{
    float offsetX = 0.0f;
    float offsetZ = 0.0f;
    float scaleX = 0.0f;
    float scaleZ = 0.0f;
    float scaleY = 0.0f;
    float inverseScaleX = 0.0f;
    float inverseScaleZ = 0.0f;
    float inverseScaleY = 0.0f;
    uint32_t maxX = 0;
    uint32_t maxZ = 0;

    void map(float x, float z, float& gridX, float& gridZ) const
    {
        gridX = (x + offsetX) * scaleX;
        gridZ = (z + offsetZ) * scaleZ;
    }
    // Cells [floor(start), ceil(end)) of the rectangle, each clamped to [0, max]; true when no
    // clamping was needed.
    bool worldRectToCells(float x0, float z0, float x1, float z1, uint32_t& cx0, uint32_t& cz0, uint32_t& cx1,
                          uint32_t& cz1) const;
};

struct TerrainDisplacementSource;

class BaseTerrain
{
public:
    // Told about every changed rectangle of the height grid (cells), after the terrain's own data.
    class IHeightRegionDirtyListener
    {
    public:
        virtual ~IHeightRegionDirtyListener() = default;
        virtual void onHeightRegionDirty(uint32_t x, uint32_t y, uint32_t width, uint32_t height) = 0;
    };

    // Whoever else reads the height buffer in place (the terrain's collision body). While one is
    // registered, giving the heights up hands the buffer over instead of freeing it, so that the
    // reader's pointer stays valid until the owner lets it go.
    class HeightmapDataOwner
    {
    public:
        virtual ~HeightmapDataOwner() = default;
        virtual void releaseHeightmapData(std::vector<uint16_t>&& heights) = 0;
    };

    // The combined overlay lookup of one overlay type (see getCombinedOverlayTable).
    struct CombinedOverlayTable
    {
        uint32_t memberBits = 0;
        uint32_t memberMask = 0;
        uint32_t rowCount = 0;
        uint32_t layerBits = 0;
        bool identity = false;
        // rowCount x 2^memberBits entries.
        std::vector<uint16_t> entries;
    };

    // The largest height image side read: 2^14 + 1 vertices (half a gigabyte of heights).
    static constexpr uint32_t MAX_HEIGHT_MAP_SIZE = 16385;

    // Reflected as "BaseTerrain::OverlayLayerType" with the words "groundDetail", "spray" and
    // "custom", which scene files use.
    enum OverlayLayerType : int32_t
    {
        OVERLAY_GROUND_DETAIL = 0,
        OVERLAY_SPRAY = 1,
        OVERLAY_CUSTOM = 2
    };
    static const CppReflectionTypeEnum<OverlayLayerType>& getOverlayLayerTypeReflection();

    static constexpr uint32_t NUM_LAYER_TEXTURES = 4;
    // The ten parameters of the layer parameter table, then the displacement scale (computed) and,
    // for overlay layers, the custom-layer value of a combined overlay layer that uses it.
    static constexpr uint32_t NUM_LAYER_PARAMETERS = 12;
    static constexpr uint32_t DISPLACEMENT_SCALE_SLOT = 10;
    static constexpr uint32_t CUSTOM_LAYER_SLOT = 11;
    static constexpr uint32_t MAX_COMBINED_MEMBERS = 4;

    // The float nearest 1/65535: heightMultiplier = heightScale * this.
    static constexpr float RAW_HEIGHT_FACTOR = 1.5259022e-5f;

    // The conversions kept by updateDimensions. Those over the LOD texture and the displacement
    // grid need those grids; until the terrain has them they stay zero (displacement: a copy of
    // the normalised mapping).
    enum Mapping : uint32_t
    {
        MAPPING_NORMALISED = 0,
        MAPPING_HEIGHT_GRID = 1,
        MAPPING_LOD_TEXTURE = 2,
        MAPPING_LOD_TEXEL_CENTRES = 3,
        MAPPING_DISPLACEMENT = 4,
        MAPPING_LOD_TEXEL_CENTRES_TO_HEIGHT_GRID = 5,
        MAPPING_LOD_TEXTURE_TO_HEIGHT_GRID = 6,
        MAPPING_NORMALISED_TO_HEIGHT_GRID = 7,
        NUM_MAPPINGS = 8
    };

    // Diffuse, normal, height and displacement map file names (empty for none).
    using LayerTextures = std::array<std::string, NUM_LAYER_TEXTURES>;
    using LayerParameters = std::array<float, NUM_LAYER_PARAMETERS>;

    struct BaseLayer
    {
        uint32_t index = 0;
        std::string name;
        LayerTextures textures;
        std::string weightMapFilename;
        LayerParameters parameters{};
        // The layer's values of the layer attributes, by attribute position.
        std::vector<float> attributeValues;
        // The index the layer was added with; not renumbered.
        uint32_t addedIndex = 0;
        // The weight map file as read at load; empty when it could not be read.
        std::vector<uint8_t> weightMapFileData;
    };
    struct OverlayLayer
    {
        // The overall index: base layers come first.
        uint32_t index = 0;
        OverlayLayerType type = OVERLAY_GROUND_DETAIL;
        std::string name;
        LayerTextures textures;
        LayerParameters parameters{};
        uint32_t addedIndex = 0;
    };
    struct FillLayer
    {
        uint32_t index = 0;
        std::string name;
        LayerTextures textures;
        LayerParameters parameters{};
        uint32_t addedIndex = 0;
    };
    struct CombinedLayer
    {
        uint32_t index = 0;
        std::string name;
        uint32_t count = 0;
        // Base-layer indices.
        std::array<uint32_t, MAX_COMBINED_MEMBERS> members{};
        float noiseFrequency = 1.0f;
    };
    struct CombinedOverlayLayer
    {
        uint32_t index = 0;
        std::string name;
        OverlayLayerType type = OVERLAY_GROUND_DETAIL;
        uint32_t count = 0;
        // Positions among the overlay layers.
        std::array<uint32_t, MAX_COMBINED_MEMBERS> members{};
        // Position of an overlay layer plus 1; 0 for none.
        int32_t customLayer = 0;
    };
    struct LayerAttribute
    {
        std::string name;
        // "float", "float_linearRGB" and "enum" carry meaning; other words are kept as given.
        std::string type;
        float minValue = 0.0f;
        float maxValue = 1.0f;
        std::map<int32_t, std::string> enumValues;
    };
    struct InfoLayer
    {
        std::string name;
        std::string filename;
        bool runtime = false;
        // Channels of the layer's density map.
        uint32_t numChannels = 0;
        bool vertexBased = false;
        std::vector<ChannelGroupDesc> groups;
        // Owns the layer's density map; null when the file could not be loaded (the layer is kept
        // so that a save writes its element back, but it has no data to read, write or save).
        std::unique_ptr<DensityMapEntity> entity;
        // Terrain-local x and z to the density map's pixels.
        WorldToGridMapping mapping;

        DensityMap* getDensityMap() const;
    };

    BaseTerrain();
    virtual ~BaseTerrain();

    // Called after every write to the heights (cells). Propagates, in order, to the update tracker
    // and the registered listeners; the renderable terrain adds its own data first.
    virtual void heightsChanged(uint32_t x, uint32_t y, uint32_t width, uint32_t height);
    // Called after the LOD type map was painted (LOD texels): marks the rectangle for network play.
    void typeMapChanged(uint32_t x, uint32_t y, uint32_t width, uint32_t height);
    void addHeightRegionDirtyListener(IHeightRegionDirtyListener* listener);
    // Drops every occurrence; the others keep their order.
    void removeHeightRegionDirtyListener(IHeightRegionDirtyListener* listener);
    BaseTerrain(const BaseTerrain&) = delete;
    BaseTerrain& operator=(const BaseTerrain&) = delete;

    // --- Height grid ---
    // Reads an image into a (2^k + 1)-square grid: a 2^k image gets its last row and column
    // repeated and the corner set to the mean of its two neighbours. 8-bit multi-channel pixels give
    // first byte * 256 + second byte, 16-bit images their first channel's value, 8-bit grey images
    // their byte. False with the error in the log when the file cannot be read or has no usable
    // size (sides above MAX_HEIGHT_MAP_SIZE are refused).
    static bool readHeightMapImage(const char* path, std::vector<uint16_t>& heights, uint32_t& size,
                                   uint32_t& minRawHeight, uint32_t& maxRawHeight);
    // Releases the grid, remembers the file name and reads the file into the grid; recomputes the
    // dimensions. On failure the terrain has no heights.
    bool loadHeightMap(const char* path);
    // Loading for network play: the heights of currentPath (or referencePath when that fails or
    // is not given) with an update tracker that holds the cells that differ from the reference
    // (everything when they cannot be compared; nothing when only the reference is given).
    bool loadHeightMapWithReference(const char* referencePath, const char* currentPath);
    // Also deletes the update tracker. With a height-buffer owner registered the buffer goes to it
    // and the owner is forgotten.
    void releaseHeights();
    void setHeightmapDataOwner(HeightmapDataOwner* owner) { mHeightmapDataOwner = owner; }
    HeightmapDataOwner* getHeightmapDataOwner() const { return mHeightmapDataOwner; }
    // The deformable soil physics reads (not owned; null without one).
    void setDisplacementSource(const TerrainDisplacementSource* source) { mDisplacementSource = source; }
    const TerrainDisplacementSource* getDisplacementSource() const { return mDisplacementSource; }
    // A size x size one-channel 16-bit image, format by the name's extension.
    static bool writeHeightMapImage(const char* path, const uint16_t* heights, uint32_t size);
    // The same into an open file, the format chosen by formatName's extension.
    static bool writeHeightMapImage(File* file, const char* formatName, const uint16_t* heights, uint32_t size);
    // Writes the grid to path, or to the file it was loaded from when path is null. False when
    // there is no grid or the file cannot be written.
    bool saveHeightMap(const char* path);
    bool writeHeightMap(File* file, const char* formatName) const;
    // A copy of the heights that a writer thread saves to path as a height map image; null
    // without heights.
    std::unique_ptr<SaveHelper> createHeightMapSaveHelper(const char* path) const;
    const std::string& getHeightMapFilename() const { return mHeightMapFilename; }

    bool hasHeights() const { return !mHeights.empty(); }
    // Vertices per side (0 without a grid) and cells per side.
    uint32_t getSize() const { return mSize; }
    uint32_t getCellCount() const { return mCellCount; }
    const uint16_t* getHeights() const { return mHeights.empty() ? nullptr : mHeights.data(); }
    // Writers must report what they changed through heightsChanged.
    uint16_t* getMutableHeights() { return mHeights.empty() ? nullptr : mHeights.data(); }
    uint32_t getMinRawHeight() const { return mMinRawHeight; }
    uint32_t getMaxRawHeight() const { return mMaxRawHeight; }
    // Raw value times heightMultiplier; the cell must lie in the grid.
    float getHeightAtCell(uint32_t column, uint32_t row) const;
    // Triangle-interpolated world height at fractional grid coordinates; 0 outside the grid.
    float getInterpolatedHeight(float gridX, float gridZ) const;
    // The unnormalised normal at a terrain-local position (clamped onto the grid).
    void getNormalAtLocalPos(float x, float z, Vector3& out) const;
    // The unnormalised vertex normal: the sum of the six triangle normals around the vertex.
    void computeNormal(uint32_t column, uint32_t row, Vector3& out) const;
    // out[i * width + j] = world height at column clamp(x + j), row clamp(y + i): outside
    // coordinates repeat the border. Without heights the output is zero.
    void getHeights(int32_t x, int32_t y, uint32_t width, uint32_t height, float* out) const;
    void getRawHeights(int32_t x, int32_t y, uint32_t width, uint32_t height, uint16_t* out) const;
    // Like getHeights, but samples outside the grid are 0.
    void readHeightRegion(int32_t x, int32_t y, uint32_t width, uint32_t height, float* out) const;
    // Writes the part of the rectangle inside the grid (world heights rounded to raw, clamped to
    // [0, 65535]) and reports the clipped rectangle through heightsChanged.
    void setHeights(int32_t x, int32_t y, uint32_t width, uint32_t height, const float* values);

    // --- Unprocessed heights (the height map before procedural placement changed it) ---
    // While the placement manager is enabled, reads its unprocessed height map file into a second
    // buffer of the terrain's size. A file that cannot be read, or whose grid differs from the
    // terrain's (an error names both sizes), leaves no buffer; false then.
    bool loadUnprocessedHeightMap();
    bool hasUnprocessedHeights() const { return !mUnprocessedHeights.empty(); }
    const uint16_t* getUnprocessedHeightData() const
    {
        return mUnprocessedHeights.empty() ? nullptr : mUnprocessedHeights.data();
    }
    void releaseUnprocessedHeights() { std::vector<uint16_t>().swap(mUnprocessedHeights); }
    // The buffer height reads sample: the unprocessed heights while the placement manager says so
    // and they exist, else the heights.
    const uint16_t* getSampledHeightData() const;
    float getUnprocessedHeightAtCell(uint32_t column, uint32_t row) const;
    void getUnprocessedHeights(int32_t x, int32_t y, uint32_t width, uint32_t height, float* out) const;
    // As setHeights, into the unprocessed buffer; also reported through heightsChanged.
    void setUnprocessedHeights(int32_t x, int32_t y, uint32_t width, uint32_t height, const float* values);
    // Copies the placement manager's working rectangle of the unprocessed heights into the heights.
    void applyUnprocessedHeights();

    // Sets heightScale and heightMultiplier = heightScale * RAW_HEIGHT_FACTOR.
    void setHeightScale(float heightScale);
    float getHeightScale() const { return mHeightScale; }
    float getHeightMultiplier() const { return mHeightMultiplier; }
    void setUnitsPerPixel(float unitsPerPixel) { mUnitsPerPixel = unitsPerPixel; }
    float getUnitsPerPixel() const { return mUnitsPerPixel; }
    float getWorldSize() const { return mWorldSize; }

    void setLodBlendDistances(float start, float end, float startDynamic, float endDynamic, float detailDelta);
    float getLodBlendStart() const { return mLodBlendStart; }
    float getLodBlendEnd() const { return mLodBlendEnd; }
    float getLodBlendStartDynamic() const { return mLodBlendStartDynamic; }
    float getLodBlendEndDynamic() const { return mLodBlendEndDynamic; }
    float getDetailLodBlendDelta() const { return mDetailLodBlendDelta; }
    // Texels per side of the LOD texture; 0 while the terrain has none.
    uint32_t getLodTextureSize() const { return mLodTexture.getSize(); }
    TerrainLodTexture& getLodTexture() { return mLodTexture; }
    const TerrainLodTexture& getLodTexture() const { return mLodTexture; }
    // Null until the heights were loaded.
    TerrainUpdateTracker* getUpdateTracker() const { return mUpdateTracker.get(); }
    // Unless the type map came from its cache, builds it from the weight maps; unless the normal
    // map came from its cache, computes it; then refreshes the mappings that depend on their sizes.
    bool finishLoading(bool lodTypeMapLoaded, bool normalMapLoaded = false);
    // The GPU side of the terrain's data, once a device exists: the LOD type map and distance
    // texture array, the LOD normal map, and the heightmap texture (a second one of the
    // unprocessed heights while procedural placement is enabled). False as soon as one cannot be
    // created. The layer texture arrays and the info-layer texture belong to the terrain's drawing.
    bool createGpuResources(IRenderDevice* renderDevice);
    // Per frame while the terrain is drawn: recomputed dynamic types and edited maps go to the GPU.
    void updateGpu(IRenderDevice* renderDevice);
    // Null until createGpuResources made it; 1 is the unprocessed heights' texture.
    const TerrainHeightmapTexture* getHeightmapTexture(uint32_t index) const
    {
        return index < 2 ? mHeightmapTextures[index].get() : nullptr;
    }
    // The LOD normal map: cellCount x cellCount texels, kept in step with height edits.
    const TerrainLodNormalMap& getLodNormalMap() const { return mLodNormalMap; }
    TerrainLodNormalMap& getLodNormalMap() { return mLodNormalMap; }

    // Recomputes worldSize and the mappings.
    void updateDimensions();
    const WorldToGridMapping& getMapping(Mapping mapping) const { return mMappings[mapping]; }

    // --- Layers ---
    // Each appends the layer with index = the current count and returns whether all four texture
    // files are named; the first missing one is reported.
    bool addBaseLayer(const std::string& name, const LayerTextures& textures, const LayerParameters& parameters,
                      const std::string& weightMapFilename, const std::vector<float>& attributeValues);
    bool addOverlayLayer(const std::string& name, OverlayLayerType type, const LayerTextures& textures,
                         const LayerParameters& parameters);
    bool addFillLayer(const std::string& name, const LayerTextures& textures, const LayerParameters& parameters);
    void renumberBaseLayers();
    void renumberOverlayLayers();
    void renumberCombinedLayers();
    void renumberCombinedOverlayLayers();
    // More than four members are refused with an error; true when added.
    bool addCombinedLayer(const std::string& name, uint32_t count, const uint32_t* members, float noiseFrequency);
    // Also stores a non-zero custom layer in the custom-layer slot of every member overlay layer.
    bool addCombinedOverlayLayer(const std::string& name, OverlayLayerType type, uint32_t count,
                                 const uint32_t* members, int32_t customLayer);
    // Refused (false) without name or type, and for an "enum" type without values.
    bool addLayerAttribute(const std::string& name, const std::string& type, float minValue, float maxValue,
                           const std::map<int32_t, std::string>& enumValues);
    // The overall index of the first overlay layer of the type; the last base layer's when none.
    uint32_t getOverlayLayerIndexByType(OverlayLayerType type) const;
    // Built on first request and cached (until a combined overlay layer is added); null when the
    // table is the identity.
    const CombinedOverlayTable* getCombinedOverlayTable(OverlayLayerType type, uint32_t valueBits);
    // The attribute values of the base layer named by the LOD type map at the cell (clamped to the
    // map): at most maxCount; 0 when the type names no base layer or there is no type map.
    uint32_t getAttributesAtCell(int32_t x, int32_t y, float* out, uint32_t maxCount) const;
    // Base layers, then overlay layers, then fill layers.
    void collectLayerParameters(std::vector<const LayerParameters*>& out) const;
    void collectLayerTextureFiles(std::vector<const LayerTextures*>& out) const;

    const std::vector<BaseLayer>& getBaseLayers() const { return mBaseLayers; }
    // One parameter of a base (material) layer; false and nothing written for a layer or a
    // parameter the terrain does not have.
    bool setBaseLayerParameter(uint32_t layerIndex, uint32_t parameter, float value);
    const std::vector<OverlayLayer>& getOverlayLayers() const { return mOverlayLayers; }
    const std::vector<FillLayer>& getFillLayers() const { return mFillLayers; }
    const std::vector<CombinedLayer>& getCombinedLayers() const { return mCombinedLayers; }
    const std::vector<CombinedOverlayLayer>& getCombinedOverlayLayers() const { return mCombinedOverlayLayers; }
    const std::vector<LayerAttribute>& getLayerAttributes() const { return mLayerAttributes; }

    // Reads every base layer's weight map file and keeps its bytes (written back by a save until
    // the terrain builds its layer map); a file that cannot be read is reported and that layer has
    // no weight map data. False when any failed.
    bool loadWeightMapFiles();
    bool hasWeightMapFileData(uint32_t layerIndex) const;
    // Writes the layer's weight map to path (or into an open file): the file as it was read. Calls
    // for different layers may run at the same time. False for an unknown layer, a layer without weight map data, or a
    // failed write.
    bool saveLayerWeightMap(uint32_t layerIndex, const char* path) const;
    bool writeLayerWeightMap(uint32_t layerIndex, File* file) const;

    // --- Info layers ---
    // Loads the layer's file into a new planar density map of channelCount channels (a name other
    // than ".qdm" and ".qrle" is read from a ".qrle" or ".qdm" file of the same stem when one
    // exists, else as an image). A layer whose file cannot be loaded is kept without a density map
    // (the error is logged) so that its element survives a save; false then. streamingMode is
    // unused: the map is loaded whole here.
    bool addInfoLayer(const std::string& name, const std::string& filename, uint32_t channelCount, bool runtime,
                      bool vertexBased, const std::vector<ChannelGroupDesc>& groups, int32_t streamingMode);
    // The first info layer with exactly that name, or -1.
    int32_t getInfoLayerIndex(const std::string& name) const;
    uint32_t getNumInfoLayers() const { return static_cast<uint32_t>(mInfoLayers.size()); }
    const std::vector<InfoLayer>& getInfoLayers() const { return mInfoLayers; }
    // Deletes the layer's entity and its density map; the others keep their order.
    void removeInfoLayer(uint32_t index);
    // The layer's density map; null for an unknown layer or one whose file could not be loaded.
    DensityMap* getInfoLayerDensityMap(uint32_t index) const;
    bool hasInfoLayerData(uint32_t index) const { return getInfoLayerDensityMap(index) != nullptr; }
    // Saves the layer's density map as QRLE to path with its extension replaced by ".qrle"
    // (appended when the path has none). False for an unknown layer, one without data, or a failed
    // write (the old file then stays as it was).
    bool saveInfoLayer(uint32_t index, const char* path) const;
    static std::string getInfoLayerSavePath(const char* path);
    // The same file into an open file.
    bool writeInfoLayer(uint32_t index, File* file) const;
    // One channel of a pixel rectangle of the layer's density map, one byte per pixel (row stride
    // width), through the calling thread's tile cache. Pixels outside the map read 0; an unknown
    // layer or channel gives zeros.
    void readInfoLayerRegion(uint32_t index, uint32_t channel, uint32_t x, uint32_t y, uint32_t width,
                             uint32_t height, uint8_t* out) const;
    // Sets one channel of a pixel rectangle: a non-zero value sets the bit, zero clears it. Pixels
    // outside the map are not written. False for an unknown layer or channel.
    bool writeInfoLayerRegion(uint32_t index, uint32_t channel, uint32_t x, uint32_t y, uint32_t width,
                              uint32_t height, const uint8_t* values);

    // --- Caches ---
    // The LOD normal map's texels raw (".nmap.cache"): false without a normal map or when the
    // write fails (the old file stays). The LOD type map cache is written when the terrain has a
    // type map.
    bool saveLodNormalMap(const char* path) const;
    // A ".nmap.cache" of the grid's size becomes the normal map (true); finishLoading with
    // normalMapLoaded then keeps it. Another size is refused with a warning.
    bool loadLodNormalMapCache(const char* path);
    bool saveLodTypeMapCache(const char* path) const;

private:
    std::vector<BaseLayer> mBaseLayers;
    std::vector<OverlayLayer> mOverlayLayers;
    std::vector<CombinedLayer> mCombinedLayers;
    std::vector<CombinedOverlayLayer> mCombinedOverlayLayers;
    std::vector<LayerAttribute> mLayerAttributes;
    std::vector<FillLayer> mFillLayers;
    std::vector<InfoLayer> mInfoLayers;

    std::vector<uint16_t> mHeights;
    HeightmapDataOwner* mHeightmapDataOwner = nullptr;
    const TerrainDisplacementSource* mDisplacementSource = nullptr;
    std::vector<uint16_t> mUnprocessedHeights;
    uint32_t mCellCount = 0;
    uint32_t mSize = 0;
    uint32_t mMaxRawHeight = 0;
    uint32_t mMinRawHeight = 0;
    float mHeightScale = 1.0f;
    float mHeightMultiplier = RAW_HEIGHT_FACTOR;
    float mUnitsPerPixel = 1.6f;
    float mWorldSize = 0.0f;
    float mLodBlendStart = 100.0f;
    float mLodBlendEnd = 220.0f;
    float mLodBlendStartDynamic = 100.0f;
    float mLodBlendEndDynamic = 220.0f;
    float mDetailLodBlendDelta = 5.0f;
    std::string mHeightMapFilename;
    std::vector<IHeightRegionDirtyListener*> mHeightRegionDirtyListeners;
    TerrainLodTexture mLodTexture;
    TerrainLodNormalMap mLodNormalMap;
    std::unique_ptr<TerrainHeightmapTexture> mHeightmapTextures[2];
    std::unique_ptr<TerrainUpdateTracker> mUpdateTracker;
    std::array<std::unique_ptr<CombinedOverlayTable>, 3> mCombinedOverlayTables;
    WorldToGridMapping mMappings[NUM_MAPPINGS];

    void updateInfoLayerMapping(InfoLayer& layer) const;
    void readClamped(const std::vector<uint16_t>& source, int32_t x, int32_t y, uint32_t width, uint32_t height,
                     float* out) const;
    void writeClipped(std::vector<uint16_t>& target, int32_t x, int32_t y, uint32_t width, uint32_t height,
                      const float* values);
};
