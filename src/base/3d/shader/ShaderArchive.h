#pragma once
// The persistent cache of compiled GPU code for one render target: every compiled shader, every
// constant-buffer layout set of a program and every program, with the keys they were requested
// under and the content hashes that let different keys share one entry. It also creates the GPU
// objects from stored code, lazily. One lock guards everything; work in progress is marked -2 so
// a second thread asking for the same item waits instead of repeating it, -1 marks a failure that
// is not retried in this process.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/misc/CriticalSection.h"

class ConstantBufferLayout;
class IShaderCompiler;
class IShaderCreator;
class IShaderObject;
class IProgramObject;
class ShaderArchiveDictionary;
class ShaderArchiveTreeSet;

// One compression layer of a stored item; size is the item's size once this layer is undone.
struct ShaderCompressionStep
{
    uint8_t type = 0;  // 0 LZMA, 1 dictionary, 2 Markov-Huffman
    uint32_t size = 0;
};

struct ShaderStoredCode
{
    std::vector<uint8_t> data;
    uint8_t stepCount = 0;
    ShaderCompressionStep steps[2];
};

struct ShaderRequest
{
    const char* text = nullptr;  // zero-terminated target-language text
    uint32_t target = 0;
    const char* entryPoint = "main_vp";
    uint32_t stage = 0;  // 0 vertex, 1 fragment, 2 compute
};

struct ShaderProgramRecord
{
    int32_t vertexShader = -1;
    int32_t fragmentShader = -1;
    int32_t computeShader = -1;
    uint32_t layoutCount = 0;
    const ConstantBufferLayout* layouts = nullptr;
    const char* name = "";
};

class ShaderArchive
{
public:
    static constexpr uint32_t MAGIC = 0x53484152;  // "RAHS"
    static constexpr uint32_t VERSION = 10;
    static constexpr uint32_t HEADER_SIZE = 36;
    static constexpr uint32_t MAX_KEY_LENGTH = 254;
    static constexpr uint32_t MAX_LAYOUTS_PER_SET = 255;

    using Hash = std::array<uint8_t, 16>;

    ShaderArchive(IShaderCompiler* compiler, IShaderCreator* creator);
    // Frees stored code and decoded layouts; the shader and program objects stay with their users.
    ~ShaderArchive();
    ShaderArchive(const ShaderArchive&) = delete;
    ShaderArchive& operator=(const ShaderArchive&) = delete;

    // Merges an archive file into the archive. A file that is damaged anywhere is left out as a
    // whole (it is replaced at the next write).
    bool read(const char* path, bool reportMissing);
    // Writes the archive (and its ".fallback" companion when there are new fallback blobs) through
    // temporary files renamed over the targets.
    bool write(const char* path, const char* preamble, bool printStatistics);

    // With the lock held; true with the index (possibly -1) when present; waits while it is -2.
    bool findProgramId(uint32_t keyLength, const uint8_t* key, int32_t& outIndex);
    bool findShaderId(uint32_t keyLength, const uint8_t* key, uint32_t stage, int32_t& outIndex);

    int32_t addShader(uint32_t keyLength, const uint8_t* key, const ShaderRequest& request);
    // With the lock held (released around the slow parts).
    int32_t addStructLayouts(uint32_t count, const ConstantBufferLayout* layouts);
    int32_t addProgram(uint32_t keyLength, const uint8_t* key, const ShaderProgramRecord& record);

    // With the lock held.
    bool getShaderObject(int32_t index, IShaderObject** outObject, uint64_t* outTicks);
    bool getProgram(int32_t index, const char* name, IProgramObject** outProgram, uint32_t* outLayoutCount,
                    const ConstantBufferLayout** outLayouts, uint64_t* outTicks);

    // Undoes the item's layers; the stored bytes themselves when it has none, else the decoded
    // bytes in scratch. Null after logging when a layer cannot be undone.
    const uint8_t* decompress(const ShaderStoredCode& code, std::vector<uint8_t>& scratch, uint32_t* outSize);

    // A fallback blob of an archive file read (new[] buffer for the caller).
    bool readFallbackData(uint64_t key, const uint8_t** outData, uint32_t* outSize);
    // Keeps a fallback blob the platform compiler produced, unless one with that key exists.
    void addFallbackData(uint64_t key, const uint8_t* data, uint32_t size);

    // Deletes the shader and program objects made so far (they are made again on demand); for an
    // owner that tears down the device while the archive lives on. Nobody may hold them any more.
    void destroyObjects();

    void setFileBacked(bool fileBacked) { mFileBacked = fileBacked; }
    bool isFileBacked() const { return mFileBacked; }
    CriticalSection& getLock() { return mLock; }

    // Takes ownership; used by archives that carry the extra compression layers.
    void setDictionary(ShaderArchiveDictionary* dictionary);
    void setTreeSet(ShaderArchiveTreeSet* tree);

    uint32_t getNumShaders();
    uint32_t getNumPrograms();
    uint32_t getNumLayoutSets();
    uint32_t getScratchMemoryRequirement() const { return mScratchMemoryRequirement; }

    // The program ids in map order (shorter keys first), for nearest-key searches.
    const std::map<std::string, int32_t, bool (*)(const std::string&, const std::string&)>& getProgramIds() const
    {
        return mProgramIds;
    }

private:
    struct ShaderEntry
    {
        IShaderObject* object = nullptr;
        uint8_t failed = 0;
        ShaderStoredCode code;
    };
    struct LayoutSetEntry
    {
        uint32_t layoutCount = 0;
        std::unique_ptr<ConstantBufferLayout[]> layouts;
        ShaderStoredCode code;
    };
    struct ProgramEntry
    {
        IProgramObject* object = nullptr;
        uint8_t failed = 0;
        int32_t vertexShader = -1;
        int32_t fragmentShader = -1;
        int32_t computeShader = -1;
        int32_t layoutSet = -1;
    };
    struct ShaderId
    {
        uint32_t stage;
        std::string key;
        bool operator<(const ShaderId& other) const;
    };
    struct FallbackLocation
    {
        uint32_t nameIndex;
        uint32_t offset;
        uint32_t size;
    };
    struct WaitGroup
    {
        uint32_t sleepMicroseconds;
        uint32_t waits = 0;
        uint32_t sleeps = 0;
    };
    struct ParsedFile;

    template <typename Map, typename Key>
    bool findWaiting(Map& map, const Key& key, WaitGroup& group, int32_t& outIndex);
    void makeStoredCode(const uint8_t* bytes, uint32_t size, ShaderStoredCode& out) const;
    bool parseFile(const uint8_t* data, uint32_t size, ParsedFile& out);
    void mergeFile(ParsedFile& file, const char* path);
    bool decodeLayoutSet(LayoutSetEntry& entry);

    CriticalSection mLock;
    std::vector<ShaderEntry> mShaders;
    std::map<ShaderId, int32_t> mShaderIds;
    std::map<Hash, int32_t> mSourceHashes;
    std::map<Hash, int32_t> mCompiledHashes;
    std::map<IShaderObject*, int32_t> mObjects;
    std::vector<ProgramEntry> mPrograms;
    std::map<std::string, int32_t, bool (*)(const std::string&, const std::string&)> mProgramIds;
    std::vector<LayoutSetEntry> mLayoutSets;
    std::map<Hash, int32_t> mLayoutHashes;
    std::vector<std::string> mFallbackNames;
    std::map<uint64_t, std::vector<uint8_t>> mNewFallbackData;
    std::unordered_map<uint64_t, FallbackLocation> mFallbackIndex;
    std::unique_ptr<ShaderArchiveDictionary> mDictionary;
    std::unique_ptr<ShaderArchiveTreeSet> mTree;
    uint32_t mScratchMemoryRequirement = 0;
    bool mFileBacked = false;
    IShaderCreator* mCreator;
    IShaderCompiler* mCompiler;
    WaitGroup mProgramWaits{100};
    WaitGroup mShaderWaits{1000};
    WaitGroup mLayoutWaits{1};
};
