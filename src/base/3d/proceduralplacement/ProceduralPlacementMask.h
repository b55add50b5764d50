#pragma once
// Placement masks: float grids laid over the terrain, one value per cell, that tell placement
// where objects may go (0 never, 255 always, values between with a probability). Masks come from
// 8-bit images, from the computed kinds (ProceduralPlacementMaskKinds.h), from combining two masks
// with an operator, and from painting. A mask is identified by a text id (base64url of a SHA-1
// digest over what defines it) so that the mask cache can hand out equal masks once. Grids are
// produced lazily and kept; dirty rectangles let derived masks refresh only what changed.
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ShaHash;

// Cells [minX, maxX) x [minY, maxY); empty is {INT_MAX, 0, INT_MAX, 0}.
struct MaskRect
{
    int32_t minX = INT32_MAX;
    int32_t maxX = 0;
    int32_t minY = INT32_MAX;
    int32_t maxY = 0;

    bool isEmpty() const { return minX >= maxX || minY >= maxY; }
    void clear() { *this = MaskRect(); }
    void unite(const MaskRect& other);
    bool operator==(const MaskRect& other) const = default;
};

// Mask ids: SHA-1 digests written as 27 URL-safe Base64 characters.
namespace MaskId
{
std::string fromDigest(const uint8_t* digest);
// Hashes a zero-filled 256-byte block holding text (cut to 255 characters).
void addBlock(ShaHash& hash, const std::string& text);
void addText(ShaHash& hash, const std::string& text);
std::string finish(ShaHash& hash);
// printf into a std::string with "C" locale numbers (ids must not depend on the user's locale).
std::string format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The digest of one 256-byte block of text.
std::string ofBlock(const std::string& text);
}

class ProceduralPlacementMask
{
public:
    static constexpr uint32_t DEFAULT_SIZE = 2048;
    static constexpr uint64_t RANDOM_START = 10331478277151885571ull;

    // A mask over an image file; the id is the digest of file path and context text.
    ProceduralPlacementMask(const char* name, const char* filePath, const char* contextText);
    // The combination first <op> second; see combine.
    ProceduralPlacementMask(ProceduralPlacementMask* first, const char* operatorText, ProceduralPlacementMask* second);
    // What clone copies: no id, operands, operator or dirty rectangle; the binary flag is off.
    ProceduralPlacementMask(const ProceduralPlacementMask& other);
    ProceduralPlacementMask& operator=(const ProceduralPlacementMask&) = delete;
    virtual ~ProceduralPlacementMask();

    // Replaces the target's grid by target width x height values from the start of this grid.
    virtual void copyTo(ProceduralPlacementMask& target) const;
    // Materialises sampleAt into the grid.
    virtual void evaluate();
    virtual std::unique_ptr<ProceduralPlacementMask> clone() const;
    // Byte i of the 8-bit grey image becomes cell i. RGB(A) and 16-bit grey images are converted to
    // 8-bit grey first; compressed and other layouts are refused with an error. False (mask
    // unchanged) when the image cannot be used.
    virtual bool loadFromFile();
    // Writes the grid as an 8-bit grey image (each value truncated, low 8 bits) to overridePath or,
    // when that is empty, to the mask's file. The file is replaced as one transaction, so a failed
    // save leaves the old image. False when nothing was written.
    virtual bool save(const char* overridePath);
    // Copies a w x h byte rectangle into the grid; rows and columns outside the grid are clipped.
    virtual void writeRegion(int32_t x, int32_t y, uint32_t w, uint32_t h, const uint8_t* bytes);

    uint32_t getWidth() const { return mWidth; }
    uint32_t getHeight() const { return mHeight; }
    // The grid, evaluated first when absent.
    float* getData();
    bool hasGrid() const { return !mGrid.empty(); }
    virtual bool isIndexMask() const { return mIsIndexMask; }
    void setIndexMask(bool isIndexMask) { mIsIndexMask = isIndexMask; }
    void setBinary(bool binary) { mBinary = binary; }

    // Callers pass cells inside the grid.
    virtual float sampleAt(uint32_t col, uint32_t row) const;
    // The random accept-or-reject draw of the cell; true allows an object there.
    virtual bool testPresence(uint32_t col, uint32_t row);
    std::string getId() const { return mId; }
    const std::string& getName() const { return mName; }
    const std::string& getFilePath() const { return mFilePath; }
    const std::string& getContextText() const { return mContextText; }
    const std::string& getOperatorText() const { return mOperatorText; }
    const std::vector<ProceduralPlacementMask*>& getOperands() const { return mOperands; }
    uint64_t getRandomState() const { return mRandomState; }

    // Rebuilds the grid from two masks; the larger one decides the size.
    void combine(ProceduralPlacementMask* first, const char* operatorText, ProceduralPlacementMask* second);
    // Unites rect with the operands' changes (recursively) and this mask's own dirty rectangle.
    virtual void collectBounds(MaskRect& rect) const;
    // Brings the mask up to date for a changed rectangle.
    virtual void updateRegion(const MaskRect& rect);

    // w x h bytes; cells beyond the grid repeat the edge cells.
    void readRegion(int32_t x, int32_t y, uint32_t w, uint32_t h, uint8_t* out) const;
    void getPositiveBounds(uint32_t& minX, uint32_t& maxX, uint32_t& minY, uint32_t& maxY);
    // The update step run whenever a mask is handed out: collects the changed rectangle, updates the
    // mask for it and adds it to the placement manager's area.
    static void refreshDirtyRegion(ProceduralPlacementMask& mask);
    // This mask becomes (this or other).
    void mergeOr(ProceduralPlacementMask& other);

    MaskRect& getDirtyRect() { return mDirtyRect; }
    const MaskRect& getDirtyRect() const { return mDirtyRect; }

    static std::string computeCombinedId(const ProceduralPlacementMask& first, const char* operatorText,
                                         const ProceduralPlacementMask& second);
    // The id of a mask over a file: digest of "<filePath><contextText>" in one block.
    static std::string computeFileId(const char* filePath, const char* contextText);

protected:
    // Whether a combination built as this kind keeps the first operand's cells (index combinations:
    // their indices are the first operand's) instead of the larger operand's.
    virtual bool keepsFirstOperandCells() const { return false; }
    // A mask of the given size without grid and with the empty-parameter id; the kinds start here.
    ProceduralPlacementMask();
    void allocateGrid(uint32_t width, uint32_t height);
    // Low 8 bits of the truncated value, as placement reads a cell.
    static uint32_t toCellByte(float value);
    bool drawPresence(uint32_t b);
    // Writes bytes through the file layer's whole-file replacement; logs and returns false on failure.
    static bool writeGreyImage(const std::string& path, const std::vector<uint8_t>& bytes, uint32_t width,
                               uint32_t height);

    std::string mName;
    std::string mContextText;
    std::string mFilePath;
    uint32_t mWidth = DEFAULT_SIZE;
    uint32_t mHeight = DEFAULT_SIZE;
    std::vector<float> mGrid;
    uint64_t mRandomState = RANDOM_START;
    bool mBinary = false;
    bool mIsIndexMask = false;
    std::string mId;
    std::vector<ProceduralPlacementMask*> mOperands;
    MaskRect mDirtyRect;
    std::string mOperatorText;
};

// A mask that also carries one index per cell choosing among named alternatives (which object of a
// rule to place, say). Loaded from an image, the grey level is the index and every cell is allowed.
class ProceduralPlacementIndexMask : public ProceduralPlacementMask
{
public:
    ProceduralPlacementIndexMask(const char* name, const char* filePath, const char* contextText);
    // The index combination: the first operand's indices, combined presence values.
    ProceduralPlacementIndexMask(ProceduralPlacementMask* first, const char* operatorText,
                                 ProceduralPlacementMask* second);
    ProceduralPlacementIndexMask(const ProceduralPlacementIndexMask& other);
    ~ProceduralPlacementIndexMask() override;

    std::unique_ptr<ProceduralPlacementMask> clone() const override;
    bool loadFromFile() override;
    // Writes the low 8 bits of every index.
    bool save(const char* overridePath) override;
    void writeRegion(int32_t x, int32_t y, uint32_t w, uint32_t h, const uint8_t* bytes) override;
    // The cell's index; 0 outside the grid.
    float sampleAt(uint32_t col, uint32_t row) const override;
    bool testPresence(uint32_t col, uint32_t row) override;
    bool keepsFirstOperandCells() const override { return true; }

    std::vector<std::string>& getIndexNames() { return mIndexNames; }
    const std::vector<uint32_t>& getIndices() const { return mIndices; }

private:
    std::vector<uint32_t> mIndices;
    std::vector<std::string> mIndexNames;
};
